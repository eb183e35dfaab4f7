// The named mutex and event as other processes of the same session see them.
#include <windows.h>
#include <gtest/gtest.h>

#include <future>

#include "platform/single_instance.h"
#include "platform/win32/owned_handle.h"
#include "platform/win32/wide.h"
#include "support/children.h"

namespace parlune::platform {
namespace {

using test::run_child;
using test::unique_name;

constexpr unsigned long kTook = 0, kHeldElsewhere = 1;

std::string utf8(const std::wstring& text) { return win32::to_utf8(text); }

TEST(Win32SingleInstance, MutexHeldByOneProcessIsSeenByAnotherAndFreedWithIt) {
  const std::wstring name = unique_name(L"Parlune_Mutex");
  {
    MutexOutcome mine = create_named_mutex(utf8(name));
    ASSERT_TRUE(mine.handle) << mine.error;
    EXPECT_FALSE(mine.already_exists);
    EXPECT_EQ(run_child(L"instance_probe", L"mutex " + name), kHeldElsewhere);
  }
  // Our handle is gone: the next start is a first instance again.
  EXPECT_EQ(run_child(L"instance_probe", L"mutex " + name), kTook);
  // And what that child held went away with it.
  MutexOutcome again = create_named_mutex(utf8(name));
  EXPECT_TRUE(again.handle) << again.error;
}

TEST(Win32SingleInstance, MutexNameOfAnotherKindOfObjectIsAnErrorNotAnInstance) {
  const std::wstring name = unique_name(L"Parlune_Mutex");
  win32::OwnedHandle squatter(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(squatter.valid());
  MutexOutcome outcome = create_named_mutex(utf8(name));
  EXPECT_FALSE(outcome.handle);
  EXPECT_FALSE(outcome.already_exists);
  EXPECT_NE(outcome.error.find("(os error 6)"), std::string::npos) << outcome.error;
}

TEST(Win32SingleInstance, NamesThatWouldPickANamespaceAreRefused) {
  for (std::string name : {"", "Global\\Parlune_Mutex", "Local\\Parlune_Mutex"}) {
    MutexOutcome outcome = create_named_mutex(name);
    EXPECT_FALSE(outcome.handle) << name;
    EXPECT_FALSE(outcome.error.empty()) << name;
    EXPECT_FALSE(create_named_event(name)) << name;
    EXPECT_FALSE(signal_named_event(name)) << name;
  }
}

// The event's state without waiting for it: a zero-time wait only asks.
bool is_signalled(const std::wstring& name) {
  win32::OwnedHandle event(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
  return event.valid() && ::WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
}

TEST(Win32SingleInstance, EventSignalledByAnotherProcessWakesTheListener) {
  const std::wstring name = unique_name(L"Parlune_ShowEvent");
  // Before the listener has made the event there is nothing to signal.
  EXPECT_EQ(run_child(L"instance_probe", L"signal " + name), 1u);

  auto event = create_named_event(utf8(name));
  ASSERT_TRUE(event) << event.error_text();
  EXPECT_FALSE(is_signalled(name));
  auto woken = std::async(std::launch::async, [&] { return (*event)->wait(); });
  EXPECT_EQ(run_child(L"instance_probe", L"signal " + name), 0u);
  Status status = woken.get();
  EXPECT_TRUE(status) << status.error_text();
  // Manual reset: the listener has set it back, ready for the next start.
  EXPECT_FALSE(is_signalled(name));
}

TEST(Win32SingleInstance, SignalsBeforeTheWaitMergeIntoOneWakeUp) {
  const std::wstring name = unique_name(L"Parlune_ShowEvent");
  auto event = create_named_event(utf8(name));
  ASSERT_TRUE(event) << event.error_text();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(run_child(L"instance_probe", L"signal " + name), 0u);
  EXPECT_TRUE(is_signalled(name));
  EXPECT_TRUE((*event)->wait());
  EXPECT_FALSE(is_signalled(name));
}

TEST(Win32SingleInstance, EventHasOneListener) {
  const std::wstring name = unique_name(L"Parlune_ShowEvent");
  auto first = create_named_event(utf8(name));
  ASSERT_TRUE(first) << first.error_text();
  auto second = create_named_event(utf8(name));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error_text(), "the event " + utf8(name) + " already has a listener");
}

}  // namespace
}  // namespace parlune::platform
