/*
 * Stores a page's pop callback, and raises the back-block flag for exactly as long as a
 * SystemBackBlock lives.
 */
#include "widgets/pop_scope.h"

#include <QWidget>

CommonPopScope::CommonPopScope(QWidget *owner, std::function<QCoro::Task<bool>()> onPop)
    : QObject(owner), m_onPop(std::move(onPop))
{
}

SystemBackBlock::SystemBackBlock(std::function<void(bool)> setBackBlocked, QObject *parent)
    : QObject(parent), m_setBackBlocked(std::move(setBackBlocked))
{
    // A null callback makes both construction and destruction do nothing.
    if (m_setBackBlocked)
        m_setBackBlocked(true);
}

SystemBackBlock::~SystemBackBlock()
{
    if (m_setBackBlocked)
        m_setBackBlocked(false);
}
