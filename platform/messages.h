// Windows and thread messages: handles, window procedures, one message
// queue per thread, Post/Send, message loops and waits.
//
// Model: a window belongs to the thread that created it, and its messages
// are handled on that thread. Each thread gets its queue on its first
// message call (the PeekMessage idiom); PostThreadMessage to a thread
// without one fails. A thread's queue holds posted messages (FIFO), messages
// sent to it by other threads, Synchronize calls and its window timers; it
// goes away with the thread (its windows with it; pending sends then return 0).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sync.h"

namespace platform {

using HWND = std::intptr_t;  // 0 = none; prints as a decimal number
using UINT = uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// Wake masks of MsgWaitForMultipleObjects (the kinds this queue knows).
inline constexpr UINT QS_POSTMESSAGE = 0x0008;
inline constexpr UINT QS_TIMER = 0x0010;
inline constexpr UINT QS_SENDMESSAGE = 0x0040;
inline constexpr UINT QS_ALLPOSTMESSAGE = 0x0100;
inline constexpr UINT QS_ALLEVENTS = 0x04BF;
inline constexpr UINT QS_ALLINPUT = 0x04FF;

inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;  // do not serve messages sent to the waiting sender
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
inline constexpr UINT SMTO_NOTIMEOUTIFNOTHUNG = 0x0008;

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t time = 0;
};

// The VCL form of a message for method handlers.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

using WNDPROC = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
using TWndMethod = std::function<void(TMessage&)>;

// ---- windows ----
// Creates a window owned by the calling thread (0 for an empty procedure).
// WM_CREATE is sent to it before the function returns.
HWND CreateWindow(std::string_view className, std::string_view title, WNDPROC proc);
// A hidden window whose messages go to `method`; the method sets Result.
HWND AllocateHWnd(TWndMethod method);
void DeallocateHWnd(HWND wnd);
// Owner thread only: sends WM_DESTROY and WM_NCDESTROY, then the handle is
// dead: posts to it fail, its timers stop, queued messages for it are dropped.
bool DestroyWindow(HWND wnd);
bool IsWindow(HWND wnd);
uint32_t GetWindowThreadId(HWND wnd);  // 0 when not a window
bool SetWindowText(HWND wnd, std::string_view title);
std::string GetWindowText(HWND wnd);
// First window of the process (oldest first) whose class and title match; an
// empty view matches any. 0 when none.
HWND FindWindow(std::string_view className, std::string_view title);
// Process-wide unique numbers from 0xC000, the same for the same name (case
// ignored); 0 for an empty name or when the range is used up.
UINT RegisterWindowMessage(std::string_view name);

// ---- sending and posting ----
// FIFO per thread; false when the window is gone (hwnd 0 posts to the calling thread).
bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// False when that thread has no message queue (yet).
bool PostThreadMessage(uint32_t threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Same thread: a direct call of the window procedure. Other thread: blocks
// until handled there; meanwhile messages sent to the sender are served.
// 0 when the window is gone.
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// As SendMessage, giving up after timeoutMs: returns 0 on time-out or
// failure, non-zero on success with the handler's result in *result.
// Unlike Windows, a message that timed out before its handler started is
// withdrawn and never handled later, and a handler that has started is
// waited for, so no handler reads data the sender frees after the call.
LRESULT SendMessageTimeout(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                           uint32_t timeoutMs, LRESULT* result);

// ---- receiving ----
// Messages sent by other threads are handled inside these calls. Filters: hwnd 0
// = any, hwnd -1 = thread messages only; min = max = 0 = any number.
// GetMessage: 1 with a message, 0 for WM_QUIT, -1 for a null msg.
int GetMessage(MSG* msg, HWND wnd, UINT msgMin, UINT msgMax);
bool PeekMessage(MSG* msg, HWND wnd, UINT msgMin, UINT msgMax, UINT removeFlags);
bool TranslateMessage(const MSG* msg);  // no keyboard translation here: false
LRESULT DispatchMessage(const MSG* msg);
LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);  // WM_CLOSE destroys
// Waits until the calling thread's queue has work.
bool WaitMessage();
// Any-wait for the objects or work in the calling thread's queue of the kinds
// in wakeMask (WAIT_OBJECT_0 + count). Unlike Windows, messages already in
// the queue count, not only new ones. waitAll is refused (WAIT_FAILED).
uint32_t MsgWaitForMultipleObjects(uint32_t count, TWaitable* const* objects, bool waitAll,
                                   uint32_t timeoutMs, UINT wakeMask);

// ---- message loop helpers (the VCL application's) ----
// Handles one posted or timer message, or the messages sent to this thread
// by others; false when there was nothing.
// WM_QUIT is taken and recorded (QuitReceived) instead of dispatched.
bool ProcessMessage();
// Handles every message waiting now; re-entrant.
void ProcessMessages();
// Handles one message, waiting for one when the queue is empty.
void HandleMessage();
// Handles sent messages and Synchronize calls waiting for the calling thread.
void CheckSynchronize();
bool QuitReceived();  // the calling thread's loop helpers saw WM_QUIT
int QuitExitCode();
void ClearQuit();

// ---- integration with an outside event loop ----
// Called, on the thread that adds it, whenever work arrives for the calling
// thread's queue (post, send, Synchronize, quit, timer set); must be
// thread-safe and must not call into the queue. Empty = none.
void SetMessageQueueWakeCallback(std::function<void()> wake);
// The calling thread's queue has posted or sent messages, quit or a due timer.
bool HasPendingMessages();
// Milliseconds until the calling thread's next window timer is due; -1 = none.
int64_t NextTimerDelayMs();
// Makes the calling thread's queue (what PeekMessage does).
void EnsureMessageQueue();

namespace detail {
// Runs `call` on thread `threadId`'s loop and waits; rethrows its exception.
// Raises platform::Exception when that thread is gone.
void CallOnThread(uint32_t threadId, const std::function<void()>& call);
// A wait on one object during which sent messages and Synchronize calls for
// the calling thread are served.
uint32_t WaitServingSends(TWaitable* object, uint32_t timeoutMs);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, uint32_t);
UINT_PTR SetQueueTimer(HWND wnd, UINT_PTR id, uint32_t ms, TIMERPROC proc);
bool KillQueueTimer(HWND wnd, UINT_PTR id);
}  // namespace detail

}  // namespace platform
