// A window's or dialog's binding to the device it exchanges with and to the profile's session it was opened in.
// Every frame a device window sends goes through a binding: an ended binding sends nothing. The hub ends the
// bindings of a window when another device is opened in it, and every binding when the profile's session
// closes; a dialog bound as the child of its window's binding ends with it (its running exchange said, the
// dialog closed), whatever keeps it on screen (a QObject parent, a transient parent or nothing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <QString>

#include "common/DeviceRecord.h"

class QObject;
class QWidget;

namespace app {

enum class BindingEnd {
  Live,          // not ended
  OtherDevice,   // another device was opened in the window that holds it
  ProfileClosed, // the profile's session closed
};

// "<exchange> прервана: окно открыто для другого устройства" / "<exchange> прервана: профиль закрыт".
QString bindingCutText(const QString& exchange, BindingEnd why);

namespace detail {
struct BindingState;
}

class DeviceBinding {
 public:
  DeviceBinding() = default;  // bound to nothing: sends nothing
  explicit operator bool() const { return bool(m_s); }
  bool operator==(const DeviceBinding& o) const { return m_s == o.m_s; }

  bool live() const;
  BindingEnd endReason() const;
  // The device's address (the first one), and every address the binding sends to.
  common::Addr4 address() const;
  std::vector<common::Addr4> addresses() const;
  bool covers(const common::Addr4& to) const;
  // A unit reached beside the device (a second station, a board behind it) that the binding may send to.
  void addAddress(const common::Addr4& to) const;
  // The device is reached with units of its own at addresses of their own (a rack's boards, a path's units, a
  // gateway's far ends): the binding sends to any of them (it still ends as any binding does).
  void coverUnits() const;
  std::uint64_t generation() const;
  // The window or dialog that holds it (null once destroyed).
  QObject* holder() const;
  // Taken from another binding (bindChild, or bindFor from its window's); the holder of the binding it was first
  // taken from (its own holder when none).
  bool fromOwner() const;
  QObject* rootHolder() const;
  // The same binding's identity (for a step registered once per binding).
  const void* id() const { return m_s.get(); }

  // Sends to the device's address, or to `to` when it is one of the binding's addresses. 0 and nothing sent
  // once the binding has ended; else the payload bytes sent.
  std::uint32_t send(std::uint16_t port, std::span<const std::uint8_t> data) const;
  std::uint32_t sendTo(const common::Addr4& to, std::uint16_t port, std::span<const std::uint8_t> data) const;

  // Runs when the binding ends (window thread), while `context` lives; the steps run last registered first.
  void onEnded(QObject* context, std::function<void(BindingEnd)> step) const;
  // The exchange the holder runs under this binding ("Запись конфигурации"): when the binding ends (its own
  // or a child's, whoever ends it) while `running` says so, the cut is said once, over the holder, by the hub:
  // bindingCutText(name, why), or `text(why)` when the exchange says more than its name and the reason.
  // Declared again, the latest declaration holds.
  void setExchange(const QString& name, std::function<bool()> running,
                   std::function<QString(BindingEnd)> text = {}) const;
  // The name of the exchange running under the binding now; empty when none is.
  QString runningExchange() const;
  // Ends the binding and its children (their steps run, children first).
  void end(BindingEnd why) const;

 private:
  friend class BindingHub;
  explicit DeviceBinding(std::shared_ptr<detail::BindingState> s) : m_s(std::move(s)) {}
  std::shared_ptr<detail::BindingState> m_s;
};

// Every live binding, by the window or dialog that holds it.
class BindingHub {
 public:
  // The one send path of every binding: `to`, `port`, the bytes and the binding sending them. Empty: the
  // network's SendToNode. Tests record here.
  using Sink = std::function<std::uint32_t(const common::Addr4& to, std::uint16_t port,
                                           std::span<const std::uint8_t> data, const DeviceBinding& by)>;
  void setSink(Sink sink);

  // `holder`'s binding to the device at `addresses` in the session now open. A previous binding of the holder
  // to another device (or an ended one) is replaced, ended first; a live one to the same device is kept.
  DeviceBinding bind(QObject* holder, const std::vector<common::Addr4>& addresses);
  // A dialog's binding taken from its owner's: the same device and session, ended with the owner's. When it
  // ends, the running exchange is said and, with `closeOnEnd`, the dialog closes. An ended owner gives an
  // ended child.
  DeviceBinding bindChild(QWidget* holder, const DeviceBinding& owner, bool closeOnEnd = true);
  // The binding of a dialog that takes its device's address when it opens: a child of the binding of `owner`
  // (the window that opens it; by default its QObject parent) when that one is live and covers `address`, else
  // one of its own for `address` in the session now open. Either way the dialog closes when it ends (its
  // running exchange said).
  DeviceBinding bindFor(QWidget* holder, const common::Addr4& address, const QObject* owner = nullptr);
  // The binding `holder` holds itself (none: an empty one).
  DeviceBinding heldBy(const QObject* holder) const;
  // The binding that sends for `from`: its own, else the nearest QObject parent's (a transient parent is not
  // one: a window kept above another holds its own binding).
  DeviceBinding of(const QObject* from) const;
  // Sends through of(from): nothing when `from` has no binding, when it has ended or when `to` is none of
  // its addresses.
  std::uint32_t sendFrom(const QObject* from, const common::Addr4& to, std::uint16_t port,
                         std::span<const std::uint8_t> data) const;

  // Ends the bindings held by `window` and by its QObject descendants (with their children), except `keep`
  // and its children.
  void endHeldBy(const QObject* window, BindingEnd why, const DeviceBinding& keep = {});
  // The session closes: every binding ends, and those taken from now on belong to the next session.
  void endAll(BindingEnd why);
  std::uint64_t generation() const;
  // Live holders and their bindings (for checks: which window is bound to what).
  std::vector<std::pair<QObject*, DeviceBinding>> held() const;
  // Runs whenever a binding is taken (a window turned to a device, a dialog bound from its window), on the
  // thread that takes it: what shows a window's device (its caption) is looked at again.
  void setOnBound(std::function<void()> step);
  // Sayer of cut exchanges (over, text without its closing period); empty: the box below. Tests record here.
  using Sayer = std::function<void(QWidget* over, const QString& text)>;
  void setSayer(Sayer sayer);
  // How a cut is shown when no sayer records it (caption, the sentence with its period); empty: a box that
  // does not wait for the operator. The device windows show it as their other messages.
  using Box = std::function<void(QWidget* over, const QString& caption, const QString& text)>;
  void setBox(Box box);
  void say(QWidget* over, const QString& text) const;

  std::uint32_t sinkSend(const common::Addr4& to, std::uint16_t port, std::span<const std::uint8_t> data,
                         const DeviceBinding& by) const;

 private:
  void forget(const QObject* holder);
  std::shared_ptr<detail::BindingState> current(const QObject* holder, bool* known) const;
  void install(QObject* holder, const std::shared_ptr<detail::BindingState>& s, bool known);
  void armEnding(QWidget* holder, const std::shared_ptr<detail::BindingState>& s, bool closeOnEnd);
  mutable std::mutex m_lock;
  std::vector<std::pair<const QObject*, std::shared_ptr<detail::BindingState>>> m_held;
  std::uint64_t m_generation = 1;
  Sink m_sink;
  Sayer m_sayer;
  std::function<void()> m_onBound;
  Box m_box;
};
BindingHub& bindings();

}  // namespace app
