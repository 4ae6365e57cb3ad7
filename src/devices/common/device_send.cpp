// Device window sends.
#include "devices/common/device_send.h"

#include <QPointer>

#include "app/session/device_binding.h"

namespace devices {

void setDeviceSender(DeviceSender s) {
  if (!s) {
    // An empty sender must not be wrapped: the lambda would look like a valid sink and throw
    // std::bad_function_call on the first send.
    app::bindings().setSink({});
    return;
  }
  app::bindings().setSink([s = std::move(s)](const common::Addr4& to, std::uint16_t port,
                                             std::span<const std::uint8_t> data, const app::DeviceBinding&) {
    s(to, port, data);
    // The sender returns nothing, so the whole payload is reported as sent.
    return static_cast<std::uint32_t>(data.size());
  });
}

std::uint32_t sendToDevice(const QObject* from, const common::Addr4& node, std::uint16_t port,
                           std::span<const std::uint8_t> data) {
  return app::bindings().sendFrom(from, node, port, data);
}

QString exchangeName(const QString& name) {
  // simplified() also trims the ends, so the first space found really ends the first word.
  const QString n = name.simplified();
  const qsizetype space = n.indexOf(QLatin1Char(' '));
  const QString first = space < 0 ? n : n.left(space);
  if (!first.endsWith(QStringLiteral("ние"))) return n;
  // "Чтение файла" loses the last two letters of its first word, giving "чтен", then gains "ия":
  // "Операция чтения файла". The tail from mid(space) brings its own leading space.
  return QStringLiteral("Операция ") + first.left(first.size() - 2).toLower() + QStringLiteral("ия") +
         (space < 0 ? QString() : n.mid(space));
}

void declareExchange(const QObject* from, const QString& name, std::function<bool()> running,
                     std::function<QString(app::BindingEnd)> text) {
  declareExchange(app::bindings().of(from), from, name, std::move(running), std::move(text));
}

void declareExchange(const app::DeviceBinding& binding, const QObject* from, const QString& name,
                     std::function<bool()> running, std::function<QString(app::BindingEnd)> text) {
  // Turns null when `from` is destroyed; both wrappers test it before calling, since the callbacks
  // may use that object.
  QPointer<const QObject> alive(from);
  std::function<QString(app::BindingEnd)> said;
  // Without `text`, `said` stays empty, so the binding receives no text function instead of one
  // that returns an empty string.
  if (text) said = [alive, text = std::move(text)](app::BindingEnd why) { return alive ? text(why) : QString(); };
  binding.setExchange(exchangeName(name), [alive, running = std::move(running)] { return alive && running && running(); },
                      std::move(said));
}

}  // namespace devices
