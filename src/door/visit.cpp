// The one visit of this process.
#include "visit.h"

namespace door {

namespace {
Visit g_visit;
}  // namespace

Visit &visit() { return g_visit; }

}  // namespace door
