// A line over a pair of descriptors (standard input and output, or the console's terminal).
//
// Others may share these descriptors (the board keeps its copies), and with them their file
// flags, so nothing is changed there and nothing is written with a call that could block:
// output to a socket asks for no blocking itself; output to a pipe or terminal goes through a
// private non-blocking descriptor opened anew on the same pipe or terminal; where that cannot be
// had, only what is sure to fit after poll() says there is room (PIPE_BUF bytes on a pipe, one
// byte on a terminal) is written at a time.
#ifndef TANDRELLE_DOOR_FDLINK_H
#define TANDRELLE_DOOR_FDLINK_H

#include "link.h"

namespace door {

class FdLink : public Link {
 public:
  // raw: put the input terminal into raw mode now, and back at close(). stall_ms: how long
  // write() may go without a byte taken before the line counts as dead.
  FdLink(int in_fd, int out_fd, bool raw, int stall_ms);
  ~FdLink() override;
  long read(uint8_t *buf, size_t cap) override;
  bool write(const uint8_t *data, size_t len) override;
  long send_some(const uint8_t *data, size_t len) override;
  int out_fd() const override { return own_out_ >= 0 ? own_out_ : out_; }
  int fd() const override { return in_; }
  bool socket() const override { return way_ == Way::kSocket; }
  bool carrier() override;
  void close() override;

  // How output is written, chosen at construction from what the output descriptor is.
  enum class Way { kSocket, kFile, kPrivate, kSharedPipe, kSharedTerminal };
  Way way() const { return way_; }
  // For tests: behave as if no private descriptor could be opened.
  static void set_private_reopen(bool allowed);

 private:
  int in_, out_;
  int own_out_ = -1;  // the private non-blocking descriptor, when there is one
  Way way_ = Way::kFile;
  bool pipe_ = false;  // the output is a pipe (shared or reopened as our own)
  bool raw_;
  int stall_ms_;
  bool dead_ = false;
  bool closed_ = false;
};

}  // namespace door

#endif
