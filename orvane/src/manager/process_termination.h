#pragma once

// The operating system's terminate request, heard from the first moment of the run rather than from the moment
// the application's window can act on it:
// - during the start-up it is kept, and the start ends as soon as its bootstrap is done instead of opening the
//   window;
// - once the application's window runs, its window manager puts everything away (the orderly exit);
// - a start that ended on the start-up error screen has nothing to put away: the request ends the main loop.
// Whatever the run waits on meanwhile (a protected store or a desktop bus that never answers, a core that does not
// go), the process ends at the latest `orderlyExitLimit` after the first request: with code 0 when its exit
// finished in time, else cut off with exitCutOffCode (124).

#include "desktop/window_ext_manager.h"

#include <chrono>
#include <functional>

class ProcessTermination final : public WindowExtListener
{
public:
    enum class Phase
    {
        startingUp,
        windowRuns,
        windowless,
    };

    // `endProcess` ends the process at once with a code (std::_Exit; a test puts in its own).
    explicit ProcessTermination(WindowExtManager &windowExt, std::function<void(int)> endProcess = {});
    ~ProcessTermination() override;
    ProcessTermination(const ProcessTermination &) = delete;
    ProcessTermination &operator=(const ProcessTermination &) = delete;

    // Whether a request came during the start-up.
    bool requestedDuringStartUp() const;
    void enter(Phase phase);

    void onShouldTerminate() override;
    // The run's loop has ended: what is left of the exit (the last save, the core's and the database's end) ends
    // the process at the latest `orderlyExitLimit` from now, also when something it waits on never answers.
    void boundTheEnd();

    static constexpr std::chrono::seconds orderlyExitLimit{8};

private:
    void armLastResort();

    WindowExtManager &m_windowExt;
    std::function<void(int)> m_endProcess;
    Phase m_phase = Phase::startingUp;
    bool m_requestedDuringStartUp = false;
    bool m_lastResortArmed = false;
};
