#pragma once

#include <functional>
#include <type_traits>

// A part of a cell's value: watching or listening to it reacts only when the selected part changes (by the
// cell change rule: values by equality, collections by identity). Made by `select`, used at once in
// `ref.watch(...)`, `container.listen(...)` or `container.read(...)`.
template <class P, class F>
struct Selection
{
    using Source = P;
    using SourceValue = typename P::Value;
    using Value = std::decay_t<std::invoke_result_t<const F &, const SourceValue &>>;

    // Family members are small values and are kept; provider objects are global constants and are referred to.
    std::conditional_t<std::is_copy_constructible_v<P>, P, const P &> provider;
    F selector;

    Value apply(const SourceValue &value) const
    {
        return std::invoke(selector, value);
    }
};

// `select(appSettingProvider, &AppSettingProps::locale)` or with any function of the value.
template <class P, class F>
Selection<P, std::decay_t<F>> select(const P &provider, F &&selector)
{
    return {provider, std::forward<F>(selector)};
}
