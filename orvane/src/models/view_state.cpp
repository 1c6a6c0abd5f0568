#include "models/view_state.h"

int NavigationState::currentIndex() const
{
    for (qsizetype index = navigationItems.size() - 1; index >= 0; --index)
    {
        if (navigationItems.at(index).label == pageLabel)
            return int(index);
    }
    return 0;
}
