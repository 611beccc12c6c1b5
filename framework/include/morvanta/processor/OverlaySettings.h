#pragma once
// Settings of the host's overlay drawing; the chains only pass them through.

namespace morvanta::processor {

struct OverlaySettings {
  bool enabled = false;
};

}  // namespace morvanta::processor
