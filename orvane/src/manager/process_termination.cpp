#include "manager/process_termination.h"

#include "app/exit_watchdog.h"

#include <QCoreApplication>

#include <cstdlib>
#include <thread>
#include <utility>

ProcessTermination::ProcessTermination(WindowExtManager &windowExt, std::function<void(int)> endProcess)
    : m_windowExt(windowExt), m_endProcess(std::move(endProcess))
{
    if (!m_endProcess)
        m_endProcess = [](int code) { std::_Exit(code); };
    m_windowExt.addListener(this);
}

ProcessTermination::~ProcessTermination()
{
    m_windowExt.removeListener(this);
}

bool ProcessTermination::requestedDuringStartUp() const
{
    return m_requestedDuringStartUp;
}

void ProcessTermination::enter(Phase phase)
{
    m_phase = phase;
}

void ProcessTermination::onShouldTerminate()
{
    armLastResort();
    switch (m_phase) {
    case Phase::startingUp:
        // Acted on once the bootstrap is done: an exit asked of the event loop now would end the bootstrap's wait
        // instead, and the main loop that starts after it would never hear of it.
        m_requestedDuringStartUp = true;
        break;
    case Phase::windowRuns:
        break;
    case Phase::windowless:
        QCoreApplication::exit(0);
        break;
    }
}

void ProcessTermination::boundTheEnd()
{
    armLastResort();
}

void ProcessTermination::armLastResort()
{
    if (std::exchange(m_lastResortArmed, true))
        return;
    // Apart from the event loop: it works also when the main thread is stuck in something that never answers.
    std::thread([endProcess = m_endProcess] {
        std::this_thread::sleep_for(orderlyExitLimit);
        endProcess(exitCutOffCode);
    }).detach();
}
