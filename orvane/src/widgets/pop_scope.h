#pragma once

// CommonPopScope: a page's say on back requests. Owned by a widget of the page; the navigator asks every enabled
// scope of its top page, innermost first, and pops only when all of them answer true. A scope that pops the
// page itself answers false.
// SystemBackBlock: while it exists, the application ignores back and window-close requests (the back-block
// flag, one bool: removing any block clears it).

#include <QCoroTask>
#include <QObject>

#include <functional>

class QWidget;

class CommonPopScope : public QObject
{
    Q_OBJECT
public:
    CommonPopScope(QWidget *owner, std::function<QCoro::Task<bool>()> onPop);
    void setEnabled(bool enabled)
    {
        m_enabled = enabled;
    }
    bool isEnabled() const
    {
        return m_enabled;
    }
    QCoro::Task<bool> onPop() const
    {
        return m_onPop();
    }

private:
    std::function<QCoro::Task<bool>()> m_onPop;
    bool m_enabled = true;
};

class SystemBackBlock : public QObject
{
    Q_OBJECT
public:
    // `setBackBlocked` writes the flag; without one (a page outside the application, in a test) the block does
    // nothing.
    explicit SystemBackBlock(std::function<void(bool)> setBackBlocked, QObject *parent = nullptr);
    ~SystemBackBlock() override;

private:
    std::function<void(bool)> m_setBackBlocked;
};
