/*
 * Gives each thread a message queue in the manner of the Win32 calls, built on an eventfd, and
 * lets threads post, send and run calls across queues. A process-wide registry maps thread ids to
 * queues and handles to windows; a queue is torn down when its thread ends. Posting appends to the
 * target queue and signals its descriptor; sending also waits on the sender's own descriptor until
 * the owner has run the item. Waiting code drains the descriptor first and looks at the queue
 * after, so no wake-up is lost. The registry lock comes before a queue lock, and handlers run with
 * neither held.
 */
#include "platform/messages.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/thread.h"

namespace platform {
namespace {

enum class SendState { Pending, Running, Done, Withdrawn };

struct Queue;

// A message sent to another thread, or a call to run there (Synchronize).
struct SentItem {
  HWND hwnd = 0;
  UINT msg = 0;
  WPARAM wp = 0;
  LPARAM lp = 0;
  const std::function<void()>* call = nullptr;  // lives on the waiting caller's stack
  // Stays false when Teardown completed the item instead of it being run; the sender reads this as
  // a thread that has ended.
  bool ran = false;
  std::exception_ptr error;
  LRESULT result = 0;
  // result, error and ran are plain fields: they are written before Done is stored and read after
  // Done is seen.
  std::atomic<SendState> state{SendState::Pending};
  std::shared_ptr<Queue> sender;
};

// A timer is a record, not a queued message: PeekCore builds WM_TIMER when the record is due, so
// late ticks merge into one.
struct TimerRec {
  HWND hwnd;
  UINT_PTR id;
  int64_t intervalNs;  // virtual
  int64_t dueNs;       // virtual
  detail::TIMERPROC proc;
};

struct Queue {
  explicit Queue(uint32_t t) : tid(t), fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd < 0) {
      int e = errno;
      throw EOSError(std::string("eventfd: ") + std::strerror(e), e);
    }
  }
  ~Queue() { close(fd); }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Adds to the eventfd counter and retries only when a signal interrupts. A full counter makes
  // the write fail, which loses nothing because the descriptor is readable already.
  void Signal() {
    uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  // One read resets the counter, so any number of signals collapses into one wake-up. With nothing
  // to read, the non-blocking call fails and returns at once.
  void Clear() {
    uint64_t v;
    while (read(fd, &v, sizeof v) < 0 && errno == EINTR) {
    }
  }

  const uint32_t tid;
  const int fd;  // readable after work arrived; drained by the owner before it looks
  // Guards the members from posted to quitCode.
  std::mutex m;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentItem>> sent;
  std::vector<TimerRec> timers;
  std::function<void()> wake;
  bool dead = false;
  bool quitPosted = false;
  int quitCode = 0;
  // Owner thread only.
  bool quitReceived = false;
  int quitExit = 0;
};

struct Window {
  HWND handle;
  uint32_t tid;
  std::weak_ptr<Queue> queue;
  std::shared_ptr<const WNDPROC> proc;
  std::string className;
  std::string title;  // guarded by the registry lock
  bool destroying = false;
};

struct Registry {
  std::mutex m;  // taken before any queue lock, never after
  std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues;
  std::map<HWND, std::shared_ptr<Window>> windows;
  // Handles only count up, so a stale handle finds no window rather than a newer one. They start
  // clear of 0, which means no window.
  HWND nextHandle = 0x10000;
  std::map<std::string, UINT> names;
  UINT nextName = 0xC000;
};

UINT_PTR NextThreadTimerId() {
  static std::atomic<UINT_PTR> next{1};
  return next++;
}

Registry& Reg() {
  static Registry* r = new Registry;  // never destroyed: threads may exit after static destruction
  return *r;
}

void Teardown(const std::shared_ptr<Queue>& q);

// Set once the thread's queue is torn down (a trivial thread_local, valid to the thread's end):
// later calls on that thread, from objects destroyed after it, find no queue.
thread_local bool tlsQueueGone = false;

struct QueueHolder {
  std::shared_ptr<Queue> q;
  ~QueueHolder() {
    // The flag goes up first: freeing windows in Teardown can run destructors that call back into
    // this module, and Current must then find no queue.
    tlsQueueGone = true;
    if (q) Teardown(q);
    q.reset();
  }
};
thread_local QueueHolder tlsQueue;

// The callback is copied under the lock and called outside it, so it may use the message functions
// without locking q.m twice.
void Notify(Queue& q) {
  q.Signal();
  std::function<void()> w;
  {
    std::lock_guard g(q.m);
    w = q.wake;
  }
  if (w) w();
}

void Complete(SentItem& it) {
  it.state.store(SendState::Done);
  if (it.sender) it.sender->Signal();
}

// The calling thread's queue; made when `create`, else only adopted when
// another thread made it for us (Synchronize to the main thread).
Queue* Current(bool create) {
  if (tlsQueueGone) return nullptr;
  if (tlsQueue.q) return tlsQueue.q.get();
  uint32_t tid = GetCurrentThreadId();
  Registry& r = Reg();
  std::lock_guard g(r.m);
  auto it = r.queues.find(tid);
  if (it != r.queues.end()) {
    tlsQueue.q = it->second;
  } else if (create) {
    tlsQueue.q = std::make_shared<Queue>(tid);
    r.queues.emplace(tid, tlsQueue.q);
  }
  return tlsQueue.q.get();
}

std::shared_ptr<Window> Lookup(HWND h) {
  if (!h) return nullptr;
  Registry& r = Reg();
  std::lock_guard g(r.m);
  auto it = r.windows.find(h);
  return it == r.windows.end() ? nullptr : it->second;
}

// A message for an unknown or destroyed window gives 0, which is also what becomes of posted
// messages that outlive their window. No lock is held during the call, so the procedure may
// create, destroy and send.
LRESULT CallProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = Lookup(h);
  if (!w || !w->proc || !*w->proc) return 0;
  auto proc = w->proc;  // stays alive while it runs, even if the window is destroyed inside
  return (*proc)(h, msg, wp, lp);
}

bool ServeOneSent(Queue& q) {
  std::shared_ptr<SentItem> it;
  {
    std::lock_guard g(q.m);
    if (q.sent.empty()) return false;
    it = q.sent.front();
    q.sent.pop_front();
    it->state.store(SendState::Running);
  }
  // Finish completes the item on every way out. If a window procedure throws, the exception goes
  // on up this thread while the sender is still released, with result 0.
  struct Finish {
    SentItem& it;
    ~Finish() { Complete(it); }
  } finish{*it};
  it->ran = true;
  if (it->call) {
    try {
      (*it->call)();
    } catch (...) {
      it->error = std::current_exception();
    }
  } else {
    it->result = CallProc(it->hwnd, it->msg, it->wp, it->lp);
  }
  return true;
}

// Runs at the end of the owner thread. The queue leaves the registry first, so no new sender finds
// it there; one that already holds it is stopped by dead, which is tested under the same lock as
// the swap. An item is therefore either refused or in pending, and those in pending are completed
// with ran still false. The thread's remaining windows are dropped without a WM_DESTROY.
void Teardown(const std::shared_ptr<Queue>& q) {
  std::vector<std::shared_ptr<Window>> gone;  // freed after the locks are dropped
  {
    Registry& r = Reg();
    std::lock_guard g(r.m);
    auto it = r.queues.find(q->tid);
    if (it != r.queues.end() && it->second == q) r.queues.erase(it);
    for (auto w = r.windows.begin(); w != r.windows.end();) {
      if (w->second->queue.lock() == q) {
        gone.push_back(w->second);
        w = r.windows.erase(w);
      } else {
        ++w;
      }
    }
  }
  std::deque<std::shared_ptr<SentItem>> pending;
  {
    std::lock_guard g(q->m);
    q->dead = true;
    pending.swap(q->sent);
    q->posted.clear();
    q->timers.clear();
    q->wake = nullptr;
  }
  for (auto& it : pending) Complete(*it);
}

// Filter 0 takes all messages, -1 only those without a window, and a handle only that window's. A
// range of 0 to 0 means no range.
bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
  if (filter == -1 && m.hwnd != 0) return false;
  if (filter != 0 && filter != -1 && m.hwnd != filter) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

bool TimerMatches(const TimerRec& t, HWND filter, UINT lo, UINT hi) {
  MSG m;
  m.hwnd = t.hwnd;
  m.message = WM_TIMER;
  return Matches(m, filter, lo, hi);
}

// Earliest due time of the matching timers; 0 when none. Requires q.m.
int64_t NextDueLocked(Queue& q, HWND filter, UINT lo, UINT hi) {
  int64_t best = 0;
  for (auto& t : q.timers)
    if (TimerMatches(t, filter, lo, hi) && (best == 0 || t.dueNs < best)) best = t.dueNs;
  return best;
}

// One message by priority: sent (handled, not returned), posted, quit, timer.
// A timer counts as due when its due time is at or before `cutoff`.
bool PeekCore(Queue& q, MSG* out, HWND filter, UINT lo, UINT hi, bool remove, int64_t cutoff,
              bool* served = nullptr) {
  while (ServeOneSent(q))
    if (served) *served = true;
  std::lock_guard g(q.m);
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (Matches(*it, filter, lo, hi)) {
      *out = *it;
      if (remove) q.posted.erase(it);
      return true;
    }
  }
  // Quit is a flag looked at after the posted messages, so those that match the filter are
  // delivered first; the filter does not hold back the quit itself.
  if (q.quitPosted) {
    *out = MSG{0, WM_QUIT, WPARAM(q.quitCode), 0, GetTickCount()};
    if (remove) q.quitPosted = false;
    return true;
  }
  TimerRec* due = nullptr;
  for (auto& t : q.timers)
    if (t.dueNs <= cutoff && TimerMatches(t, filter, lo, hi) && (!due || t.dueNs < due->dueNs)) due = &t;
  if (due) {
    *out = MSG{due->hwnd, WM_TIMER, due->id, LPARAM(reinterpret_cast<std::uintptr_t>(due->proc)),
               GetTickCount()};
    // The next tick counts from now, not from the missed due time: a 10 ms timer due at 100 and
    // fetched at 135 is next due at 145.
    if (remove) due->dueNs = VirtualNowNs() + due->intervalNs;
    return true;
  }
  return false;
}

// Waits on the queue's descriptor until `deadline` or the next matching timer.
void WaitQueue(Queue& q, HWND filter, UINT lo, UINT hi) {
  int64_t due;
  {
    std::lock_guard g(q.m);
    due = NextDueLocked(q, filter, lo, hi);
  }
  timespec ts{};
  timespec* pts = nullptr;
  if (due) {
    int64_t ns = VirtualToRealNs(due - VirtualNowNs());
    ts.tv_sec = time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    pts = &ts;
  }
  pollfd p{q.fd, POLLIN, 0};
  ppoll(&p, 1, pts, nullptr);
}

bool HasWorkLocked(Queue& q, UINT mask) {
  if ((mask & QS_SENDMESSAGE) && !q.sent.empty()) return true;
  if ((mask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) && (!q.posted.empty() || q.quitPosted)) return true;
  if (mask & QS_TIMER) {
    int64_t now = VirtualNowNs();
    for (auto& t : q.timers)
      if (t.dueNs <= now) return true;
  }
  return false;
}

// Waits for a sent item to be done; serves sends to us unless `block`.
// False when it was withdrawn after the deadline.
bool WaitItem(Queue& me, Queue& target, const std::shared_ptr<SentItem>& it, TDeadline deadline, bool serve) {
  // The descriptor is shared by replies and new work, so each pass drains it, then tests the
  // state, then serves one send. Serving lets two threads that send to each other both finish.
  for (;;) {
    me.Clear();
    if (it->state.load() == SendState::Done) return true;
    if (serve && ServeOneSent(me)) continue;
    if (deadline.RemainingRealNs() == 0) {
      // The target's lock decides the race at the deadline: ServeOneSent pops the item under it,
      // so an item still found here has not started and can be taken back.
      std::lock_guard g(target.m);
      auto pos = std::find(target.sent.begin(), target.sent.end(), it);
      if (pos != target.sent.end()) {
        target.sent.erase(pos);
        it->state.store(SendState::Withdrawn);
        return false;
      }
      // The handler has started (or the thread is going away): wait for its end.
      deadline = TDeadline::Never();
      continue;
    }
    timespec ts{};
    timespec* pts = nullptr;
    if (!deadline.Infinite()) {
      // Sleeps are cut to 50 ms so that the remaining real time is worked out anew, whatever the
      // virtual clock does meanwhile.
      int64_t ns = std::min<int64_t>(deadline.RemainingRealNs(), 50'000'000);
      ts.tv_sec = time_t(ns / 1000000000);
      ts.tv_nsec = long(ns % 1000000000);
      pts = &ts;
    }
    pollfd p{me.fd, POLLIN, 0};
    ppoll(&p, 1, pts, nullptr);
  }
}

bool SendCore(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool serve, const TDeadline& deadline,
              LRESULT* result) {
  auto w = Lookup(h);
  if (!w) return false;
  // On the same thread the procedure is called directly, past the queue, and the deadline plays no
  // part.
  if (w->tid == GetCurrentThreadId()) {
    LRESULT r = CallProc(h, msg, wp, lp);
    if (result) *result = r;
    return true;
  }
  auto target = w->queue.lock();
  if (!target) return false;
  // The sender needs a queue of its own, because the reply arrives as a signal on it.
  Current(true);
  auto it = std::make_shared<SentItem>();
  it->hwnd = h;
  it->msg = msg;
  it->wp = wp;
  it->lp = lp;
  it->sender = tlsQueue.q;
  {
    std::lock_guard g(target->m);
    if (target->dead) return false;
    target->sent.push_back(it);
  }
  Notify(*target);
  if (!WaitItem(*tlsQueue.q, *target, it, deadline, serve)) return false;
  if (!it->ran) return false;  // the target thread ended first
  if (result) *result = it->result;
  return true;
}

bool PostTo(const std::shared_ptr<Queue>& q, const MSG& m) {
  if (!q) return false;
  {
    std::lock_guard g(q->m);
    if (q->dead) return false;
    q->posted.push_back(m);
  }
  Notify(*q);
  return true;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

// ---- windows ----

HWND CreateWindow(std::string_view className, std::string_view title, WNDPROC proc) {
  Current(true);
  auto w = std::make_shared<Window>();
  w->tid = GetCurrentThreadId();
  w->queue = tlsQueue.q;
  w->proc = std::make_shared<const WNDPROC>(std::move(proc));
  w->className = std::string(className);
  w->title = std::string(title);
  {
    Registry& r = Reg();
    std::lock_guard g(r.m);
    w->handle = r.nextHandle++;
    r.windows.emplace(w->handle, w);
  }
  // The window has to be registered before WM_CREATE, since CallProc finds it through the
  // registry. The result of WM_CREATE is not looked at.
  CallProc(w->handle, WM_CREATE, 0, 0);
  return w->handle;
}

// Wraps the method in a window procedure whose return value is msg.Result, 0 unless the method
// sets it. With a method present, the default handling of WM_CLOSE is left to it.
HWND AllocateHWnd(TWndMethod method) {
  return CreateWindow("TPUtilWindow", "", [method = std::move(method)](HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (!method) return DefWindowProc(h, m, wp, lp);
    TMessage msg{m, wp, lp, 0};
    method(msg);
    return msg.Result;
  });
}

void DeallocateHWnd(HWND wnd) { DestroyWindow(wnd); }

// Works only on the thread that owns the window. A second call made from a WM_DESTROY handler
// finds destroying set and returns false.
bool DestroyWindow(HWND wnd) {
  auto w = Lookup(wnd);
  if (!w || w->tid != GetCurrentThreadId()) return false;
  {
    std::lock_guard g(Reg().m);
    if (w->destroying) return false;
    w->destroying = true;
  }
  // The guard removes the window after both messages, because CallProc must still find it, and
  // also when a procedure throws. The registry lock ends in its own block: Current takes the same
  // non-recursive mutex.
  struct Remove {
    HWND h;
    ~Remove() {
      {
        std::lock_guard g(Reg().m);
        Reg().windows.erase(h);
      }
      if (Queue* q = Current(false)) {
        std::lock_guard g(q->m);
        std::erase_if(q->timers, [this](const TimerRec& t) { return t.hwnd == h; });
      }
    }
  } remove{wnd};
  CallProc(wnd, WM_DESTROY, 0, 0);
  CallProc(wnd, WM_NCDESTROY, 0, 0);
  return true;
}

bool IsWindow(HWND wnd) { return Lookup(wnd) != nullptr; }

uint32_t GetWindowThreadId(HWND wnd) {
  auto w = Lookup(wnd);
  return w ? w->tid : 0;
}

bool SetWindowText(HWND wnd, std::string_view title) {
  auto w = Lookup(wnd);
  if (!w) return false;
  std::lock_guard g(Reg().m);
  w->title = std::string(title);
  return true;
}

std::string GetWindowText(HWND wnd) {
  auto w = Lookup(wnd);
  if (!w) return {};
  std::lock_guard g(Reg().m);
  return w->title;
}

HWND FindWindow(std::string_view className, std::string_view title) {
  Registry& r = Reg();
  std::lock_guard g(r.m);
  for (auto& [h, w] : r.windows) {
    if (w->destroying) continue;
    if (!className.empty() && w->className != className) continue;
    if (!title.empty() && w->title != title) continue;
    return h;
  }
  return 0;
}

// Names are compared without case, and the same name gives the same id on each thread of the
// process. Ids run from 0xC000 to 0xFFFF, which is room for 16384 names; 0 is returned for an
// empty name or when they run out.
UINT RegisterWindowMessage(std::string_view name) {
  if (name.empty()) return 0;
  Registry& r = Reg();
  std::lock_guard g(r.m);
  auto key = Lower(name);
  auto it = r.names.find(key);
  if (it != r.names.end()) return it->second;
  if (r.nextName > 0xFFFF) return 0;
  UINT n = r.nextName++;
  r.names.emplace(std::move(key), n);
  return n;
}

// ---- sending and posting ----

bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MSG m{wnd, msg, wParam, lParam, GetTickCount()};
  if (wnd == 0) {
    Current(true);
    return PostTo(tlsQueue.q, m);
  }
  auto w = Lookup(wnd);
  if (!w) return false;
  return PostTo(w->queue.lock(), m);
}

bool PostThreadMessage(uint32_t threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> q;
  {
    Registry& r = Reg();
    std::lock_guard g(r.m);
    auto it = r.queues.find(threadId);
    // A thread that has made no message call yet has no queue and cannot be posted to;
    // EnsureMessageQueue gives it one beforehand.
    if (it == r.queues.end()) return false;
    q = it->second;
  }
  return PostTo(q, MSG{0, msg, wParam, lParam, GetTickCount()});
}

void PostQuitMessage(int exitCode) {
  Queue* current = Current(true);
  if (!current) return;  // the thread is ending
  Queue& q = *current;
  {
    std::lock_guard g(q.m);
    q.quitPosted = true;
    q.quitCode = exitCode;
  }
  Notify(q);
}

LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  return SendCore(wnd, msg, wParam, lParam, true, TDeadline::Never(), &r) ? r : 0;
}

// The time limit covers the wait for the handler to start; once it runs, the call lasts until it
// ends. SMTO_BLOCK keeps the caller from serving sends meanwhile.
LRESULT SendMessageTimeout(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                           uint32_t timeoutMs, LRESULT* result) {
  LRESULT r = 0;
  bool ok = SendCore(wnd, msg, wParam, lParam, !(flags & SMTO_BLOCK), TDeadline(timeoutMs), &r);
  if (result) *result = ok ? r : 0;
  return ok ? 1 : 0;
}

// ---- receiving ----

int GetMessage(MSG* msg, HWND wnd, UINT msgMin, UINT msgMax) {
  if (!msg) return -1;
  Queue* current = Current(true);
  if (!current) return -1;  // the thread is ending
  Queue& q = *current;
  for (;;) {
    // Draining before looking matters: work that arrives after the look leaves the descriptor
    // readable, so WaitQueue returns at once.
    q.Clear();
    if (PeekCore(q, msg, wnd, msgMin, msgMax, true, VirtualNowNs())) return msg->message == WM_QUIT ? 0 : 1;
    WaitQueue(q, wnd, msgMin, msgMax);
  }
}

bool PeekMessage(MSG* msg, HWND wnd, UINT msgMin, UINT msgMax, UINT removeFlags) {
  Queue* current = Current(true);
  if (!current) return false;  // the thread is ending
  Queue& q = *current;
  MSG dummy;
  return PeekCore(q, msg ? msg : &dummy, wnd, msgMin, msgMax, (removeFlags & PM_REMOVE) != 0, VirtualNowNs());
}

bool TranslateMessage(const MSG*) { return false; }

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    auto proc = reinterpret_cast<detail::TIMERPROC>(static_cast<std::uintptr_t>(msg->lParam));
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (msg->hwnd == 0) return 0;
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) DestroyWindow(wnd);
  return 0;
}

bool WaitMessage() { return MsgWaitForMultipleObjects(0, nullptr, false, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0; }

uint32_t MsgWaitForMultipleObjects(uint32_t count, TWaitable* const* objects, bool waitAll,
                                   uint32_t timeoutMs, UINT wakeMask) {
  if (waitAll || count > MAXIMUM_WAIT_OBJECTS) return WAIT_FAILED;
  Queue* current = Current(true);
  if (!current) return WAIT_FAILED;  // the thread is ending
  Queue& q = *current;
  TDeadline user(timeoutMs);
  auto extra = [&q, wakeMask] {
    q.Clear();
    std::lock_guard g(q.m);
    return HasWorkLocked(q, wakeMask);
  };
  for (;;) {
    int64_t due = 0;
    if (wakeMask & QS_TIMER) {
      std::lock_guard g(q.m);
      due = NextDueLocked(q, 0, 0, 0);
    }
    // The wait ends at the nearer of the timer's due time and the caller's deadline. A timeout
    // caused by the timer is not returned: the loop goes round and extra finds the timer due.
    TDeadline d = (due && (user.Infinite() || due < user.AtVirtualNs())) ? TDeadline::AtVirtualNs(due) : user;
    uint32_t r = detail::WaitObjects(count, objects, false, d, q.fd, extra);
    if (r != WAIT_TIMEOUT || user.RemainingRealNs() == 0) return r;
  }
}

// ---- loop helpers ----

namespace {
bool ProcessOne(int64_t timerCutoff) {
  Queue* current = Current(true);
  if (!current) return false;  // the thread is ending
  Queue& q = *current;
  MSG m;
  bool served = false;
  if (!PeekCore(q, &m, 0, 0, 0, true, timerCutoff, &served)) return served;  // a sent message counts
  if (m.message == WM_QUIT) {
    q.quitReceived = true;
    q.quitExit = int(m.wParam);
    return true;
  }
  TranslateMessage(&m);
  DispatchMessage(&m);
  return true;
}
}  // namespace

bool ProcessMessage() { return ProcessOne(VirtualNowNs()); }

void ProcessMessages() {
  // Timers fire at most once per call, so a short interval cannot keep it going for ever.
  int64_t cutoff = VirtualNowNs();
  // With a cutoff of 1000 ms, a 10 ms timer handled at 1003 is next due at 1013, past the cutoff,
  // so the loop can end.
  while (ProcessOne(cutoff)) {
  }
}

void HandleMessage() {
  if (!ProcessMessage()) {
    WaitMessage();
    ProcessMessage();
  }
}

void CheckSynchronize() {
  // Current(false) adopts a queue that CallOnThread made for the main thread but makes none
  // itself, as no queue means no calls waiting.
  if (Queue* q = Current(false))
    while (ServeOneSent(*q)) {
    }
}

bool QuitReceived() {
  Queue* q = Current(true);
  return q && q->quitReceived;
}
int QuitExitCode() {
  Queue* q = Current(true);
  return q ? q->quitExit : 0;
}
void ClearQuit() {
  Queue* current = Current(true);
  if (!current) return;  // the thread is ending
  Queue& q = *current;
  q.quitReceived = false;
  q.quitExit = 0;
}

// ---- outside loops ----

void SetMessageQueueWakeCallback(std::function<void()> wake) {
  Queue* current = Current(true);
  if (!current) return;  // the thread is ending
  Queue& q = *current;
  std::lock_guard g(q.m);
  q.wake = std::move(wake);
}

bool HasPendingMessages() {
  Queue* q = Current(false);
  if (!q) return false;
  std::lock_guard g(q->m);
  return HasWorkLocked(*q, QS_ALLINPUT);
}

int64_t NextTimerDelayMs() {
  Queue* q = Current(false);
  if (!q) return -1;
  int64_t due;
  {
    std::lock_guard g(q->m);
    due = NextDueLocked(*q, 0, 0, 0);
  }
  if (!due) return -1;
  // Rounded up so that a loop sleeping this long does not wake before the timer: 1.2 ms gives
  // (1200000 + 999999) / 1000000 = 2.
  return (VirtualToRealNs(due - VirtualNowNs()) + 999999) / 1000000;
}

void EnsureMessageQueue() { Current(true); }

// ---- detail ----

namespace detail {

void CallOnThread(uint32_t threadId, const std::function<void()>& call) {
  if (threadId == GetCurrentThreadId()) {
    call();
    return;
  }
  std::shared_ptr<Queue> target;
  {
    Registry& r = Reg();
    std::lock_guard g(r.m);
    auto it = r.queues.find(threadId);
    if (it != r.queues.end()) {
      target = it->second;
    } else if (threadId == MainThreadID()) {
      target = std::make_shared<Queue>(threadId);  // adopted by that thread on its next message call
      r.queues.emplace(threadId, target);
    } else {
      throw Exception("Synchronize: thread " + std::to_string(threadId) + " has no message queue");
    }
  }
  Current(true);
  auto it = std::make_shared<SentItem>();
  it->call = &call;
  it->sender = tlsQueue.q;
  {
    std::lock_guard g(target->m);
    if (target->dead) throw Exception("Synchronize: thread " + std::to_string(threadId) + " has ended");
    target->sent.push_back(it);
  }
  Notify(*target);
  // There is no deadline, so the item is never withdrawn and call stays valid until the target has
  // finished with it.
  WaitItem(*tlsQueue.q, *target, it, TDeadline::Never(), true);
  if (!it->ran) throw Exception("Synchronize: thread " + std::to_string(threadId) + " has ended");
  if (it->error) std::rethrow_exception(it->error);
}

// Waits for the object while running calls and sent messages from other threads; posted messages
// and timers stay untouched. With one object, WAIT_OBJECT_0 + 1 means that the queue ended the
// wait; after serving, it waits again against the same deadline.
uint32_t WaitServingSends(TWaitable* object, uint32_t timeoutMs) {
  if (!object) return WAIT_FAILED;
  Queue* current = Current(true);
  if (!current) return WAIT_FAILED;  // the thread is ending
  Queue& q = *current;
  TDeadline d(timeoutMs);
  TWaitable* list[1] = {object};
  auto extra = [&q] {
    q.Clear();
    std::lock_guard g(q.m);
    return !q.sent.empty();
  };
  for (;;) {
    uint32_t r = WaitObjects(1, list, false, d, q.fd, extra);
    if (r != WAIT_OBJECT_0 + 1) return r;
    while (ServeOneSent(q)) {
    }
  }
}

UINT_PTR SetQueueTimer(HWND wnd, UINT_PTR id, uint32_t ms, TIMERPROC proc) {
  Queue* current = Current(true);
  if (!current) return 0;  // the thread is ending
  Queue& q = *current;
  if (wnd) {
    auto w = Lookup(wnd);
    if (!w || w->tid != GetCurrentThreadId()) return 0;
  }
  ms = std::clamp<uint32_t>(ms, 10, 0x7FFFFFFF);
  int64_t interval = int64_t(ms) * 1000000;
  UINT_PTR result;
  {
    std::lock_guard g(q.m);
    // A matching window and id reset the running timer. A thread timer asked for with id 0 matches
    // none, and a new thread timer gets a generated id whatever was passed.
    auto it = std::find_if(q.timers.begin(), q.timers.end(),
                           [&](const TimerRec& t) { return t.hwnd == wnd && t.id == id && (wnd || id); });
    if (it != q.timers.end()) {
      it->intervalNs = interval;
      it->dueNs = VirtualNowNs() + interval;
      it->proc = proc;
      result = id;
    } else {
      if (!wnd) id = NextThreadTimerId();
      q.timers.push_back(TimerRec{wnd, id, interval, VirtualNowNs() + interval, proc});
      result = id ? id : 1;
    }
  }
  Notify(q);
  return result;
}

// Only timers of the calling thread's queue are reached. Ticks are built on demand, so none of a
// removed timer is left behind in the queue.
bool KillQueueTimer(HWND wnd, UINT_PTR id) {
  Queue* q = Current(false);
  if (!q) return false;
  std::lock_guard g(q->m);
  auto n = std::erase_if(q->timers, [&](const TimerRec& t) { return t.hwnd == wnd && t.id == id; });
  return n > 0;
}

}  // namespace detail

}  // namespace platform
