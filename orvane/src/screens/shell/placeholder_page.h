#pragma once

// A page whose screen comes later: its title in the app bar and a short note in the middle.

#include <QWidget>

class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);
};
