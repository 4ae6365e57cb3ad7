// Device bindings and their hub.
#include "app/session/device_binding.h"

#include <algorithm>
#include <atomic>

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "net/send_to_node.h"

namespace app {

QString bindingCutText(const QString& exchange, BindingEnd why) {
  const QString reason = why == BindingEnd::ProfileClosed ? QStringLiteral("профиль закрыт")
                                                          : QStringLiteral("окно открыто для другого устройства");
  return exchange + QStringLiteral(" прервана: ") + reason;
}

namespace detail {
// The state shared by the copies of a DeviceBinding. Parent and children refer to each other
// weakly, so neither keeps the other alive; the hub's entry and the copies do that. `lock` guards
// the addresses, the links and the callbacks, while `end` is atomic and can be read without it.
struct BindingState {
  mutable std::mutex lock;
  std::vector<common::Addr4> addresses;
  bool units = false;  // coverUnits
  std::uint64_t generation = 0;
  std::atomic<int> end{int(BindingEnd::Live)};
  QPointer<QObject> holder;
  std::weak_ptr<BindingState> parent;
  std::vector<std::weak_ptr<BindingState>> children;
  std::vector<std::pair<QPointer<QObject>, std::function<void(BindingEnd)>>> steps;
  std::function<void(BindingEnd)> last;  // a dialog's own ending (its close), after its holder's steps and cut
  QString exchange;
  std::function<bool()> running;
  std::function<QString(BindingEnd)> cutText;

  bool ended() const { return end.load(std::memory_order_acquire) != int(BindingEnd::Live); }
  // Marks the binding ended; false when it already was.
  bool mark(BindingEnd why) {
    // The exchange succeeds for the first caller alone, so the first reason stands and the
    // ending's steps cannot run twice.
    int live = int(BindingEnd::Live);
    return end.compare_exchange_strong(live, int(why), std::memory_order_acq_rel);
  }
};
}  // namespace detail

using detail::BindingState;

namespace {
// What is said when the binding ends now: the cut of the exchange running under it, else nothing.
QString cutOf(const std::shared_ptr<BindingState>& s, BindingEnd why) {
  QString name;
  std::function<bool()> running;
  std::function<QString(BindingEnd)> text;
  {
    // The callbacks are copied out and called after the lock is released: they belong to the
    // holder and may ask the same binding something, which would deadlock on this mutex.
    std::lock_guard<std::mutex> g(s->lock);
    name = s->exchange;
    running = s->running;
    text = s->cutText;
  }
  if (name.isEmpty() || !running || !running()) return {};
  return text ? text(why) : bindingCutText(name, why);
}

// Ends a binding in a fixed order: mark it, read the cut, take the callbacks out, end the
// children, run the steps, say the cut, run `last`. Marking comes first, so sends are already
// refused while the steps run, and a step that ends the binding again returns at once. With
// `runSteps` false the children still end, but nothing is said and no callback runs.
void endState(const std::shared_ptr<BindingState>& s, BindingEnd why, bool runSteps) {
  if (!s || !s->mark(why)) return;
  // Read before anything of the ending runs: the holder's steps stop the exchange they end.
  const QString cut = runSteps ? cutOf(s, why) : QString();
  std::vector<std::weak_ptr<BindingState>> children;
  std::vector<std::pair<QPointer<QObject>, std::function<void(BindingEnd)>>> steps;
  std::function<void(BindingEnd)> last;
  {
    // The lists are moved out under the lock and used after it, since steps may call back into
    // this binding.
    std::lock_guard<std::mutex> g(s->lock);
    children.swap(s->children);
    if (runSteps) {
      steps.swap(s->steps);
      last = std::move(s->last);
    }
    // On a silent ending this drops the callbacks unrun, along with whatever they captured.
    s->steps.clear();
    s->last = nullptr;
  }
  // A child whose state is gone locks to null and is skipped by the check at the top, as is one
  // that ended earlier.
  for (const auto& c : children) endState(c.lock(), why, runSteps);
  // The last registered first: what a dialog or an exchange registered after its window runs before the
  // window's own step (its close) takes it away.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it)
    if (it->first && it->second) it->second(why);
  if (!cut.isEmpty()) {
    // The holder may be destroyed by now or may not be a widget; the message then has no window to
    // stand over.
    QObject* holder = s->holder.data();
    bindings().say(holder && holder->isWidgetType() ? static_cast<QWidget*>(holder) : nullptr, cut);
  }
  if (last) last(why);
}

// The object counts as being under itself, so a window's own binding is found together with those
// of its descendants.
bool isUnder(const QObject* o, const QObject* ancestor) {
  for (; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

// Climbs the parent links from `s`, itself included. A null ancestor matches nothing, which is how
// an empty `keep` in endHeldBy spares no binding.
bool descendsFrom(std::shared_ptr<BindingState> s, const std::shared_ptr<BindingState>& ancestor) {
  while (s) {
    if (s == ancestor) return true;
    s = s->parent.lock();
  }
  return false;
}
}  // namespace

bool DeviceBinding::live() const { return m_s && !m_s->ended(); }
BindingEnd DeviceBinding::endReason() const {
  // An empty binding reports OtherDevice, in step with live() being false for it.
  return m_s ? BindingEnd(m_s->end.load(std::memory_order_acquire)) : BindingEnd::OtherDevice;
}
common::Addr4 DeviceBinding::address() const {
  if (!m_s) return {};
  std::lock_guard<std::mutex> g(m_s->lock);
  // The first address is the device's own; bind compares it to decide whether the device is the
  // same.
  return m_s->addresses.empty() ? common::Addr4{} : m_s->addresses.front();
}
std::vector<common::Addr4> DeviceBinding::addresses() const {
  if (!m_s) return {};
  std::lock_guard<std::mutex> g(m_s->lock);
  return m_s->addresses;
}
bool DeviceBinding::covers(const common::Addr4& to) const {
  if (!m_s) return false;
  std::lock_guard<std::mutex> g(m_s->lock);
  // With units covered, the address list no longer limits where the binding sends.
  return m_s->units || std::find(m_s->addresses.begin(), m_s->addresses.end(), to) != m_s->addresses.end();
}
void DeviceBinding::coverUnits() const {
  if (!m_s) return;
  std::lock_guard<std::mutex> g(m_s->lock);
  m_s->units = true;
}
void DeviceBinding::addAddress(const common::Addr4& to) const {
  if (!m_s) return;
  std::lock_guard<std::mutex> g(m_s->lock);
  if (std::find(m_s->addresses.begin(), m_s->addresses.end(), to) == m_s->addresses.end()) m_s->addresses.push_back(to);
}
std::uint64_t DeviceBinding::generation() const { return m_s ? m_s->generation : 0; }
QObject* DeviceBinding::holder() const { return m_s ? m_s->holder.data() : nullptr; }

std::uint32_t DeviceBinding::send(std::uint16_t port, std::span<const std::uint8_t> data) const {
  return sendTo(address(), port, data);
}
std::uint32_t DeviceBinding::sendTo(const common::Addr4& to, std::uint16_t port, std::span<const std::uint8_t> data) const {
  if (!live() || !covers(to)) return 0;
  return bindings().sinkSend(to, port, data, *this);
}

void DeviceBinding::onEnded(QObject* context, std::function<void(BindingEnd)> step) const {
  if (!m_s) return;
  std::lock_guard<std::mutex> g(m_s->lock);
  // Register while the binding is live: an ending takes the list once, and a step added after that
  // is not run.
  m_s->steps.emplace_back(QPointer<QObject>(context), std::move(step));
}
void DeviceBinding::setExchange(const QString& name, std::function<bool()> running,
                                std::function<QString(BindingEnd)> text) const {
  if (!m_s) return;
  std::lock_guard<std::mutex> g(m_s->lock);
  m_s->exchange = name;
  m_s->running = std::move(running);
  m_s->cutText = std::move(text);
}
bool DeviceBinding::fromOwner() const {
  if (!m_s) return false;
  std::lock_guard<std::mutex> g(m_s->lock);
  // True while the parent's state exists, even if the parent has ended.
  return bool(m_s->parent.lock());
}
QObject* DeviceBinding::rootHolder() const {
  std::shared_ptr<BindingState> s = m_s;
  while (s) {
    std::shared_ptr<BindingState> up;
    {
      std::lock_guard<std::mutex> g(s->lock);
      up = s->parent.lock();
      if (!up) return s->holder.data();
    }
    // Moved up after the guard is gone: replacing `s` may free the state whose mutex the guard was
    // holding.
    s = up;
  }
  return nullptr;
}
QString DeviceBinding::runningExchange() const {
  if (!m_s) return {};
  QString name;
  std::function<bool()> running;
  {
    std::lock_guard<std::mutex> g(m_s->lock);
    name = m_s->exchange;
    running = m_s->running;
  }
  return !name.isEmpty() && running && running() ? name : QString();
}
void DeviceBinding::end(BindingEnd why) const { endState(m_s, why, true); }

void BindingHub::setSink(Sink sink) {
  std::lock_guard<std::mutex> g(m_lock);
  m_sink = std::move(sink);
}

std::uint32_t BindingHub::sinkSend(const common::Addr4& to, std::uint16_t port, std::span<const std::uint8_t> data,
                                   const DeviceBinding& by) const {
  // The sink is called on a copy outside m_lock, so it may use the hub itself.
  Sink sink;
  {
    std::lock_guard<std::mutex> g(m_lock);
    sink = m_sink;
  }
  if (sink) return sink(to, port, data, by);
  return net::SendToNode(to, port, data.data(), static_cast<std::uint16_t>(data.size()));
}

// `known` tells whether the holder has an entry, even one whose binding has ended. install uses it
// to connect to the holder's destruction once.
std::shared_ptr<BindingState> BindingHub::current(const QObject* holder, bool* known) const {
  std::lock_guard<std::mutex> g(m_lock);
  for (const auto& e : m_held)
    if (e.first == holder) {
      *known = true;
      return e.second;
    }
  *known = false;
  return nullptr;
}

void BindingHub::setOnBound(std::function<void()> step) {
  std::lock_guard<std::mutex> g(m_lock);
  m_onBound = std::move(step);
}

void BindingHub::install(QObject* holder, const std::shared_ptr<BindingState>& s, bool known) {
  std::function<void()> onBound;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Zero means not yet assigned. A child arrives with its owner's generation and keeps it; a
    // binding made by bind takes the current one. The counter starts at 1, so 0 is never a
    // session.
    if (s->generation == 0) s->generation = m_generation;
    bool replaced = false;
    for (auto& e : m_held)
      if (e.first == holder) {
        e.second = s;
        replaced = true;
      }
    if (!replaced) m_held.emplace_back(holder, s);
    onBound = m_onBound;
  }
  // Called without m_lock, because the step may look bindings up in the hub.
  if (onBound) onBound();
  // Connected for a new holder alone, otherwise each rebinding would add another connection. By
  // then the pointer serves as a key to compare and is not dereferenced.
  if (holder && !known) QObject::connect(holder, &QObject::destroyed, [this, holder] { forget(holder); });
}

void BindingHub::armEnding(QWidget* holder, const std::shared_ptr<BindingState>& s, bool closeOnEnd) {
  QPointer<QWidget> w(holder);
  std::lock_guard<std::mutex> g(s->lock);
  // Its cut is said as every binding's is, before this runs.
  s->last = [w, closeOnEnd](BindingEnd) {
    // The window may be destroyed or hidden before the binding ends, so both are checked before
    // closing it.
    if (closeOnEnd && w && w->isVisible()) w->close();
  };
}

DeviceBinding BindingHub::bind(QObject* holder, const std::vector<common::Addr4>& addresses) {
  bool known = false;
  const std::shared_ptr<BindingState> old = current(holder, &known);
  if (old && !old->ended() && !addresses.empty()) {
    std::lock_guard<std::mutex> g(old->lock);
    // Only the first addresses are compared. If A is held, binding {A, B} keeps the binding and
    // adds B, while {B, A} replaces it.
    if (!old->addresses.empty() && old->addresses.front() == addresses.front()) {
      for (const auto& a : addresses)
        if (std::find(old->addresses.begin(), old->addresses.end(), a) == old->addresses.end())
          old->addresses.push_back(a);
      return DeviceBinding(old);
    }
  }
  auto s = std::make_shared<BindingState>();
  s->addresses = addresses;
  s->holder = holder;
  install(holder, s, known);
  // The old binding ends after the new one is installed, so a step that asks the hub for this
  // holder's binding gets the new one.
  if (old) endState(old, BindingEnd::OtherDevice, true);
  return DeviceBinding(s);
}

DeviceBinding BindingHub::bindChild(QWidget* holder, const DeviceBinding& owner, bool closeOnEnd) {
  bool known = false;
  const std::shared_ptr<BindingState> old = current(holder, &known);
  // Asking again under the same owner returns the same child, with the `closeOnEnd` it was first
  // given.
  if (old && !old->ended() && owner.m_s && old->parent.lock() == owner.m_s) return DeviceBinding(old);
  auto s = std::make_shared<BindingState>();
  // A copy taken now: addresses added later to the owner or to the child do not reach the other.
  s->addresses = owner.addresses();
  if (owner.m_s) {
    std::lock_guard<std::mutex> g(owner.m_s->lock);
    s->units = owner.m_s->units;
  }
  s->holder = holder;
  s->generation = owner.generation();
  s->parent = owner.m_s;
  install(holder, s, known);
  // The dialog is given another binding: the one it held sends nothing more, without a word.
  if (old) endState(old, BindingEnd::OtherDevice, false);
  DeviceBinding b(s);
  // An ended or empty owner yields a child that is marked at once. It has no steps yet, so nothing
  // needs to run, and it is not linked to the owner.
  if (!owner.live()) {
    s->mark(owner.m_s ? owner.endReason() : BindingEnd::OtherDevice);
    return b;
  }
  {
    std::lock_guard<std::mutex> g(owner.m_s->lock);
    // This link is what carries the owner's ending to the dialog, whatever its QObject parent is.
    owner.m_s->children.push_back(s);
  }
  armEnding(holder, s, closeOnEnd);
  return b;
}

DeviceBinding BindingHub::bindFor(QWidget* holder, const common::Addr4& address, const QObject* owner) {
  if (!owner && holder) owner = holder->parent();
  const DeviceBinding of_owner = of(owner);
  if (of_owner.live() && of_owner.covers(address)) {
    DeviceBinding b = bindChild(holder, of_owner);
    // The owner may cover the address through its units without listing it. The child lists it
    // here, but send() still goes to the first address, so a unit is reached with sendTo.
    b.addAddress(address);
    return b;
  }
  DeviceBinding b = bind(holder, {address});
  // bind sets no ending of its own, so the closing of the dialog is added here.
  armEnding(holder, b.m_s, true);
  return b;
}

DeviceBinding BindingHub::heldBy(const QObject* holder) const {
  std::lock_guard<std::mutex> g(m_lock);
  for (const auto& e : m_held)
    if (e.first == holder) return DeviceBinding(e.second);
  return {};
}

// The nearest holder with a binding decides, even if that binding has ended: the search does not
// go on to a live one further up.
DeviceBinding BindingHub::of(const QObject* from) const {
  for (const QObject* o = from; o; o = o->parent())
    if (DeviceBinding b = heldBy(o)) return b;
  return {};
}

std::uint32_t BindingHub::sendFrom(const QObject* from, const common::Addr4& to, std::uint16_t port,
                                   std::span<const std::uint8_t> data) const {
  return of(from).sendTo(to, port, data);
}

void BindingHub::endHeldBy(const QObject* window, BindingEnd why, const DeviceBinding& keep) {
  if (!window) return;
  std::vector<std::shared_ptr<BindingState>> ending;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Collected under the lock and ended after it, because the steps and the spoken cut take
    // m_lock again.
    for (const auto& e : m_held)
      if (isUnder(e.first, window) && !descendsFrom(e.second, keep.m_s)) ending.push_back(e.second);
  }
  for (const auto& s : ending) endState(s, why, true);
}

void BindingHub::endAll(BindingEnd why) {
  std::vector<std::shared_ptr<BindingState>> ending;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Raised before anything ends, so a binding taken by a step already belongs to the next
    // session: after the first close, 1 becomes 2. Such a binding is not in the list collected
    // here and stays live.
    ++m_generation;
    for (const auto& e : m_held) ending.push_back(e.second);
  }
  // A child may be reached both through its owner and through its own entry; the mark makes the
  // second visit do nothing.
  for (const auto& s : ending) endState(s, why, true);
}

std::uint64_t BindingHub::generation() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_generation;
}

// Ended bindings are listed too, as long as their holder exists.
std::vector<std::pair<QObject*, DeviceBinding>> BindingHub::held() const {
  std::vector<std::pair<QObject*, DeviceBinding>> out;
  std::lock_guard<std::mutex> g(m_lock);
  for (const auto& e : m_held)
    if (QObject* h = e.second->holder.data()) out.emplace_back(h, DeviceBinding(e.second));
  return out;
}

void BindingHub::setSayer(Sayer sayer) {
  std::lock_guard<std::mutex> g(m_lock);
  m_sayer = std::move(sayer);
}

void BindingHub::setBox(Box box) {
  std::lock_guard<std::mutex> g(m_lock);
  m_box = std::move(box);
}

// The sayer comes first, then the box, then a plain message box. The sayer gets the text without
// its period; the other two get it added.
void BindingHub::say(QWidget* over, const QString& text) const {
  Sayer sayer;
  {
    std::lock_guard<std::mutex> g(m_lock);
    sayer = m_sayer;
  }
  if (sayer) {
    sayer(over, text);
    return;
  }
  Box shown;
  {
    std::lock_guard<std::mutex> g(m_lock);
    shown = m_box;
  }
  const QString caption = over ? over->windowTitle() : QString();
  if (shown) {
    shown(over, caption, text + QStringLiteral("."));
    return;
  }
  // Not modal: the window that ends may be closing inside the registry's open, which must not wait for the
  // operator.
  auto* box = new QMessageBox(QMessageBox::Warning, caption, text + QStringLiteral("."),
                              QMessageBox::Ok);
  // Nothing else owns the box, so it deletes itself when the operator closes it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

void BindingHub::forget(const QObject* holder) {
  std::shared_ptr<BindingState> s;
  {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto it = m_held.begin(); it != m_held.end(); ++it)
      if (it->first == holder) {
        // Keeps the state alive past the erase, so that it can be ended after m_lock is released.
        s = it->second;
        m_held.erase(it);
        break;
      }
  }
  // What a destroyed window left behind (a copy of its binding in a callback) sends nothing.
  if (s) endState(s, BindingEnd::OtherDevice, false);
}

BindingHub& bindings() {
  static BindingHub hub;
  return hub;
}

}  // namespace app
