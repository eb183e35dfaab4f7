#pragma once
// The one entry point for the pages' application commands: finds the command's row
// by its exact name, reads the row's arguments, runs its body on the row's thread
// and answers the call once.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "framework/app.h"
#include "framework/command_result.h"
#include "framework/invocation.h"
#include "framework/task_pool.h"
#include "lib/command_table.h"

namespace parlune {

// The application's command handler. Returns false, leaving the call untouched and
// unanswered, when the name is none of the table's. Otherwise the call is answered
// exactly once: before returning, or for a long command from a worker task that
// reads its arguments and runs its body.
bool route_command(const fw::App& app, fw::Invocation& call);

// The names the router serves, in table order.
inline constexpr auto kCommandNames = std::apply(
    [](const auto&... row) { return std::array<std::string_view, sizeof...(row)>{row.name...}; }, commands::kAllRows);

// Sends a body's result to the page: compact JSON for a value, the text for an error.
// Takes the result whole: a file read's reply is made in its own buffer.
void answer_call(const fw::Responder& responder, CommandResult result);

namespace router {

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R (*)(P...)> {
  using result = R;
  using params = std::tuple<std::remove_cvref_t<P>...>;
};

// Parameters the router supplies from the call rather than from the page.
template <class P>
constexpr bool kSupplied =
    std::is_same_v<P, fw::App> || std::is_same_v<P, fw::Window> || std::is_same_v<P, platform::Services>;

template <class Params>
struct Shape;
template <class... P>
struct Shape<std::tuple<P...>> {
  static constexpr bool is_long =
      std::is_same_v<std::tuple_element_t<sizeof...(P), std::tuple<void, P...>>, Completion>;
  static constexpr std::size_t supplied = [] {
    std::size_t n = 0;
    bool page = false;
    ((page = page || !kSupplied<P>, n += page ? 0 : 1), ...);
    return n;
  }();
  static constexpr std::size_t page = sizeof...(P) - supplied - (is_long ? 1 : 0);
};

template <class R>
using RowShape = Shape<typename Signature<std::remove_cv_t<decltype(R::body)>>::params>;

template <class R>
constexpr bool is_long_row = RowShape<R>::is_long;

template <class P>
decltype(auto) supply(const fw::App& app, const fw::Invocation& call) {
  if constexpr (std::is_same_v<P, fw::App>) return (app);
  else if constexpr (std::is_same_v<P, fw::Window>)
    return fw::Window(app.core(), call.window_label);  // the window whose web view sent the call
  else return (app.platform());
}

// The body's page parameters are the row's argument values, kind for kind.
template <auto Body, class... Args>
constexpr bool check_row(const commands::Row<Body, Args...>&) {
  using Sig = Signature<decltype(Body)>;
  using S = Shape<typename Sig::params>;
  static_assert(S::page == sizeof...(Args), "the body takes one parameter per page argument");
  static_assert(std::is_same_v<typename Sig::result, std::conditional_t<S::is_long, void, CommandResult>>,
                "a body returns its result, or a long one answers through its completion");
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (std::is_same_v<std::tuple_element_t<S::supplied + I, typename Sig::params>, typename Args::value_type> &&
            ...);
  }
  (std::index_sequence_for<Args...>{});
}
static_assert(std::apply([](const auto&... row) { return (check_row(row) && ...); }, commands::kAllRows),
              "each body's page parameters match its row's arguments");

// Calls `hook(row, params...)` with the body's parameters in the body's order.
template <class R, class Hook, class Values, class... Tail>
decltype(auto) call_body(const R& row, const Hook& hook, const fw::App& app, const fw::Invocation& call, Values& values,
                         Tail&&... tail) {
  using Params = typename Signature<std::remove_cv_t<decltype(R::body)>>::params;
  return [&]<std::size_t... S, std::size_t... V>(std::index_sequence<S...>, std::index_sequence<V...>)->decltype(auto) {
    return hook(row, supply<std::tuple_element_t<S, Params>>(app, call)..., std::move(std::get<V>(values))...,
                std::forward<Tail>(tail)...);
  }
  (std::make_index_sequence<RowShape<R>::supplied>{}, std::make_index_sequence<RowShape<R>::page>{});
}

template <class R, class Hook>
void run_row(const R& row, const Hook& hook, const fw::App& app, fw::Invocation& call) {
  if constexpr (is_long_row<R>) {
    // The whole call moves to the task before any argument is read, so the event
    // loop never waits on it; the body answers through the completion.
    const fw::Responder responder = call.responder;
    auto queued = fw::spawn_task([&row, hook, app, call = std::move(call)]() mutable {
      const fw::Responder responder = call.responder;
      Completion done = [responder](CommandResult result) { answer_call(responder, std::move(result)); };
      ArgReader reader(row.name, call.args);
      auto values = commands::read_args(reader, row.args);
      if (!values) return done(values.error());
      call_body(row, hook, app, call, *values, std::move(done));
    });
    if (!queued) responder.reject(queued.error_text());
  } else {
    // Read in order; the first argument that fails rejects the call and no body runs.
    ArgReader reader(row.name, call.args);
    auto values = commands::read_args(reader, row.args);
    if (!values) return answer_call(call.responder, values.error());
    answer_call(call.responder, call_body(row, hook, app, call, *values));
  }
}

}  // namespace router

// route_command with the bodies reached through `hook(row, params...)` instead of
// called directly; tests record or hold calls this way.
template <class Hook>
bool route_command_with(const Hook& hook, const fw::App& app, fw::Invocation& call) {
  bool found = false;
  std::apply(
      [&](const auto&... row) {
        (void)((row.name == call.command && (router::run_row(row, hook, app, call), found = true)) || ...);
      },
      commands::kAllRows);
  return found;
}

}  // namespace parlune
