#pragma once
// The one way our code is connected to a signal, a timer or a queued call:
// the slot ends its error in its box (silently after an abort) inside the
// slot, so nothing unwinds through Qt's signal delivery, and the same holds
// where no event dispatch is around the call (a direct click(), a signal
// our code emits, a timer, a queued call):
//   Connect(Btn_Save, &QPushButton::clicked, this, [this] { Btn_SaveClick(); });
//   Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
//   QTimer::singleShot(0, this, GuardedSlot([this] { StartWork(); }));
// The slot takes the leading signal arguments it asks for, as a plain slot
// does.

#include "appmessage.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace GuardedSlotDetail {

template <class F, class Args, class Index>
struct TTakesPrefix;
template <class F, class Args, std::size_t... I>
struct TTakesPrefix<F, Args, std::index_sequence<I...>>
    : std::is_invocable<F &, std::tuple_element_t<I, Args>...> {};

// Calls f with the longest leading part of the arguments it takes.
template <std::size_t N, class F, class Args>
void CallWithLeading(F &f, Args &args)
{
    if constexpr (TTakesPrefix<F, Args, std::make_index_sequence<N>>::value) {
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            std::invoke(f, std::get<I>(args)...);
        }
        (std::make_index_sequence<N>());
    } else {
        static_assert(N > 0, "the handler takes none of the signal's arguments");
        if constexpr (N > 0)
            CallWithLeading<N - 1>(f, args);
    }
}

}  // namespace GuardedSlotDetail

template <class F>
auto GuardedSlot(F handler)
{
    return [handler = std::move(handler)](auto &&...args) mutable -> void {
        auto all = std::forward_as_tuple(args...);
        RunGuarded([&] {
            GuardedSlotDetail::CallWithLeading<sizeof...(args)>(handler, all);
            return true;
        });
    };
}

// A member function of ours (inherited Qt slots included: an override of
// ours may be behind them) on its object.
template <class T, class M>
auto GuardedSlot(T *object, M method)
{
    static_assert(std::is_member_function_pointer_v<M>);
    return GuardedSlot([object, method](auto &&...args) -> decltype(std::invoke(method, object, args...)) {
        return std::invoke(method, object, args...);
    });
}

// QObject::connect with the slot guarded: a callable, or a member function
// of the context object.
template <class Sender, class Signal, class Context, class Slot>
QMetaObject::Connection Connect(const Sender &sender, Signal signal, Context *context, Slot slot,
                                Qt::ConnectionType type = Qt::AutoConnection)
{
    if constexpr (std::is_member_function_pointer_v<Slot>)
        return QObject::connect(sender, signal, context, GuardedSlot(context, slot), type);
    else
        return QObject::connect(sender, signal, context, GuardedSlot(std::move(slot)), type);
}
