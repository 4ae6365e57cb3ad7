// The device windows' one way to the network: through the binding of the window or dialog that sends
// (app::DeviceBinding), which tests replace with a peer.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include <QString>

#include "app/session/device_binding.h"
#include "common/DeviceRecord.h"

class QObject;

namespace devices {

using DeviceSender = std::function<void(const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t>)>;
// Installs a sender at the bindings' send path (an empty one brings SendToNode back).
void setDeviceSender(DeviceSender sender);
// Sends through the binding of `from` (its own, else its nearest QObject parent's): nothing when it has none,
// when it has ended, or when `node` is not its device's. Returns the payload bytes sent (SendToNode's count; an
// installed sender counts the whole payload).
std::uint32_t sendToDevice(const QObject* from, const common::Addr4& node, std::uint16_t port,
                           std::span<const std::uint8_t> data);

// Declares the exchange `from` runs with its device on the binding it sends through (`binding`, else
// app::bindings().of(from)): when that binding ends while `running` says so, its cut is said
// ("<name> прервана: ...", or `text(why)`). Nothing runs once `from` is destroyed. A name that begins with
// a neuter noun ("Чтение конфигурации", "Считывание файла") is said as its operation ("Операция чтения
// конфигурации"), so that it agrees with "прервана".
QString exchangeName(const QString& name);
void declareExchange(const QObject* from, const QString& name, std::function<bool()> running,
                     std::function<QString(app::BindingEnd)> text = {});
void declareExchange(const app::DeviceBinding& binding, const QObject* from, const QString& name,
                     std::function<bool()> running, std::function<QString(app::BindingEnd)> text = {});

}  // namespace devices
