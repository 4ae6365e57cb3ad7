/*
 * Runs a configuration read behind a modal window, passing the reader's outgoing bytes to the base
 * dialog's send().
 */
#include "devices/e1_block/Tfrm_QY51_GetConf.h"

namespace devices::qy51 {

Tfrm_QY51_GetConf::Tfrm_QY51_GetConf(Qy51ConfigImage& img, QWidget* parent)
    : Qy51TransferDialog("Tfrm_QY51_GetConf", "Чтение конфигурации  платы ЧЮ-51",
                         "Производится чтение конфигурации: ", parent),
      m_reader(img, [this](std::span<const std::uint8_t> d) { send(d); }) {}

int Tfrm_QY51_GetConf::run(bool fast) {
  m_reader.start(SoftwareVersion, fast);
  begin();
  // exec() is entered only while the reader still runs; otherwise its result returns directly.
  if (!m_reader.running()) return m_reader.result();
  return exec();
}

}  // namespace devices::qy51
