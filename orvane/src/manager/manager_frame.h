#pragma once

#include <QWidget>

// A manager element of the root: it shows its child filling itself and lives as long as the child is shown. The
// root nests them from the outside in, so that each is made in its place: a built subtree moved into a new parent is
// styled again widget by widget.
class ManagerFrame : public QWidget
{
public:
    ManagerFrame();

    // Once, after this frame has its own place.
    void setChild(QWidget *child);
};

// The outermost wrapper; shows its child unchanged.
class AppEnvManager : public ManagerFrame
{
};
