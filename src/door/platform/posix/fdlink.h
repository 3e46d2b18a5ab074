// A line over a pair of descriptors (standard input and output, or the console's terminal).
#ifndef TANDRELLE_DOOR_FDLINK_H
#define TANDRELLE_DOOR_FDLINK_H

#include "link.h"

namespace door {

class FdLink : public Link {
 public:
  // raw: put the input terminal into raw mode now, and back at close().
  FdLink(int in_fd, int out_fd, bool raw);
  ~FdLink() override;
  long read(uint8_t *buf, size_t cap) override;
  bool write(const uint8_t *data, size_t len) override;
  int fd() const override { return in_; }
  bool carrier() override { return !dead_; }
  void close() override;

  // How long one write may wait for room before the line counts as dead.
  static constexpr int kWriteWaitMs = 30000;

 private:
  int in_, out_;
  bool raw_;
  bool dead_ = false;
  bool closed_ = false;
};

}  // namespace door

#endif
