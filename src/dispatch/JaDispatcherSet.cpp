/*
 * Keeps the one process-wide console image and the installed write and read transfers, so that the
 * window can start a transfer without knowing the code that performs it.
 */
#include "dispatch/JaDispatcherSet.h"

namespace dispatch {

namespace {
struct JaDispatcherHooks {
  JaDispatcherTransfer write, read;
};
JaDispatcherHooks& jaDispatcherHooks() {
  static JaDispatcherHooks hooks;
  return hooks;
}
}  // namespace

JaDispatcherSet& jaDispatcherSet() {
  static JaDispatcherSet set;
  return set;
}

void installJaDispatcherTransfers(JaDispatcherTransfer write, JaDispatcherTransfer read) {
  jaDispatcherHooks() = {std::move(write), std::move(read)};
}

int jaDispatcherWrite(JaDispatcherSet& set) {
  auto& h = jaDispatcherHooks();
  return h.write ? h.write(set) : 3;
}

int jaDispatcherRead(JaDispatcherSet& set) {
  auto& h = jaDispatcherHooks();
  return h.read ? h.read(set) : 3;
}

// Both halves are needed: with an empty read this is false, although writing still works.
bool jaDispatcherTransfersInstalled() { return bool(jaDispatcherHooks().write) && bool(jaDispatcherHooks().read); }

}  // namespace dispatch
