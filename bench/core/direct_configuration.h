/*
 * Builds an engine configuration from a fresh core configuration that holds the rule MATCH,DIRECT,
 * so the benchmarks' connections go out directly.
 */
#pragma once

#include "config/rule_line.h"
#include "net/routing/engine_configuration.h"

#include <memory>

// The benchmarks' configuration: every connection goes DIRECT.
inline tamsk::net::EngineConfiguration directConfiguration()
{
    auto core = std::make_shared<tamsk::config::CoreConfig>();
    core->rules.push_back(*tamsk::config::parseRuleLine("MATCH,DIRECT"));
    return tamsk::net::EngineConfiguration::from(std::move(core));
}
