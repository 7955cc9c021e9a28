// Deletes an object through a base type of another size, with no virtual destructor: a fault
// AddressSanitizer reports only where the compiler passes the size to operator delete.
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

struct Base {
    int64_t head = 0;
};

struct Larger : Base {
    int64_t tail[8] = {};
};

}  // namespace

int main() {
    std::unique_ptr<Base> base = std::make_unique<Larger>();
    base.reset();
    std::puts("deleted without a report");
    return 0;
}
