#pragma once

// The application's state container: everything needed to declare cells and to use them.
//
// Cells are process-wide constants named like `patchKelvoConfigProvider`; the live state is in the one
// ProviderContainer made at start-up.
//
//     // A state cell with operations: a notifier class and its provider.
//     class SortNum final : public AutoDisposeNotifierMixin<int> {
//     public:
//         int add() { const int before = state(); setState(before + 1); return before; }
//     protected:
//         int build() override { return 0; }
//     };
//     inline const NotifierProvider<SortNum> sortNumProvider{"sortNumProvider", Lifetime::keepAlive};
//
//     // A plain state cell, a derived cell, a keyed family.
//     inline const StateProvider<bool> initProvider{"initProvider", Lifetime::keepAlive, [] { return false; }};
//     inline const Provider<bool> isReadyProvider{"isReadyProvider", Lifetime::autoDispose,
//         [](Ref &ref) { return ref.watch(initProvider) && ref.watch(sortNumProvider) > 0; }};
//     inline const StateFamily<QSet<QString>, QString> selectedItemsProvider{"selectedItemsProvider",
//         Lifetime::autoDispose, [](const QString &) { return QSet<QString>(); }};
//
//     ProviderContainer container({initProvider.overrideWithValue(true)});
//     container.notifier(sortNumProvider).add();
//     Subscription s = container.listen(isReadyProvider,
//         [](const std::optional<bool> &previous, bool next) { ... }, FireImmediately::yes);
//     container.listen(select(appSettingProvider, &AppSettingProps::locale), [this](const QString &l) { ... })
//         .bindTo(this);
//
// Rules the container keeps:
// - A change reaches watchers and listeners only when it is one by the cell change rule (cell_change.h).
// - A change is propagated in one pass: every dependant is computed once, after all it reads; listeners are
//   called after the pass, in the order of the changes, with the previous and the new value.
// - Computations only read; writing a cell from one throws. A computation that throws keeps the cell's last
//   value and the error reaches the writer.
// - Auto-disposed cells go on the next event-loop turn after nothing watches or listens to them; the next use
//   runs their start step (override or build) again.
// - User-interface thread only.

#include "providers/family.h"
#include "providers/future_provider.h"
#include "providers/notifier_provider.h"
#include "providers/provider.h"
#include "providers/provider_container.h"
#include "providers/ref.h"
#include "providers/selection.h"
