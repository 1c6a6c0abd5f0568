#pragma once

// A page whose widgets stand one below the other in its middle, as the pages' loading, error and empty states do.
// A wrapped text takes the column's width (its lines centred in it), so that its height follows all its lines; a
// wrapped label given its own narrower width would get the height of one.

#include <QWidget>

#include <initializer_list>

QWidget *centredColumn(std::initializer_list<QWidget *> children);
