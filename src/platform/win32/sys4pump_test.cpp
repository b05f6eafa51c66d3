// The Windows message pump: while the engine waits, paint messages of the
// thread's windows are dispatched and every other message is taken away.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/sys4.h"
#include "support/service4.h"

namespace {

int gPaints = 0;
int gKeys = 0;

LRESULT CALLBACK countingWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_PAINT) {
    gPaints++;
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
  }
  if (message == WM_KEYDOWN) gKeys++;
  return DefWindowProcA(window, message, w, l);
}

TEST(MessagePump, PaintsAreDispatchedAndOtherMessagesDiscardedWhileWaiting) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = countingWindow;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "NorvalisPumpTest";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND window = CreateWindowA("NorvalisPumpTest", "pump", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  InvalidateRect(window, nullptr, TRUE);
  ASSERT_TRUE(PostMessageA(window, WM_KEYDOWN, 'A', 0));
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 1, 0, 0));

  gPaints = gKeys = 0;
  message4pump(5);  // five hundredths of a second, as between lock attempts
  EXPECT_GE(gPaints, 1);
  EXPECT_EQ(gKeys, 0);  // taken from the queue, never dispatched
  MSG left;
  EXPECT_FALSE(PeekMessageA(&left, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
  EXPECT_FALSE(PeekMessageA(&left, nullptr, WM_USER + 1, WM_USER + 1, PM_NOREMOVE));

  // The window is painted: nothing more to dispatch on the next wait.
  gPaints = 0;
  message4pump(2);
  EXPECT_EQ(gPaints, 0);
  DestroyWindow(window);
  UnregisterClassA("NorvalisPumpTest", windowClass.hInstance);
}

TEST(MessagePump, OemTextBecomesAnsiThroughTheSystem) {
  // Code page 437's e-acute becomes code page 1252's; ASCII stays.
  char text[] = "caf\x82.";
  ASSERT_TRUE(sys4oemToAnsi(text, 5));
  EXPECT_STREQ(text, "caf\xE9.");
}

}  // namespace
