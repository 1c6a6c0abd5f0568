#pragma once

// The look and order of the line lists, from the settings document.

#include "enum/enum.h"
#include "models/record.h"

struct ProxiesStyleProps
{
    ProxiesType type = ProxiesType::tab;
    // Order of the lines of every group refresh.
    ProxiesSortType sortType = ProxiesSortType::none;
    ProxiesLayout layout = ProxiesLayout::standard;
    ProxiesIconStyle iconStyle = ProxiesIconStyle::standard;
    ProxyCardType cardType = ProxyCardType::min;

    ORVANE_RECORD(ProxiesStyleProps, ORVANE_FIELD(type), ORVANE_FIELD(sortType), ORVANE_FIELD(layout),
                  ORVANE_FIELD(iconStyle), ORVANE_FIELD(cardType))
};
