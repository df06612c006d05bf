#pragma once
// The window model: every window on screen in most-recently-used order, and
// focusing, minimising and closing them.
namespace tessarin {

class WindowControlEngine {
 public:
  virtual ~WindowControlEngine();
};

class NullWindowControlEngine final : public WindowControlEngine {};

}  // namespace tessarin
