// The wire of the GVSP world: datagrams that reach the receiver's socket at their times, handed
// to the receiver's loop through its test port on the model's clock.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gige/GVSPReceiverBySocket.h"

namespace gvspworld {

struct WireDatagram {
    uint32_t at;  // its bytes in the port's store
    uint32_t length;
    int64_t arrivalNs;
    uint64_t seq;  // the order of sending, among equal arrival times
    int image;     // index into the world's images, or -1
    int part;      // packet id within the image
};

class WirePort final : public CGVSPReceiverBySocket::Port {
  public:
    // A new stream: nothing on the wire, the clock at its origin, and `handed` told of each
    // datagram as it reaches the receiver.
    void Reset(std::function<void(const WireDatagram&)> handed);

    int64_t NowNs() override { return m_nowNs; }
    void SetNow(int64_t ns);

    // One datagram per turn of the loop, so that every order the wire makes is met; all that
    // is due when the receiver reads its socket empty at a stop or start.
    int Receive(CGVSPPacket* packets, Arrival* arrivals, int count) override;
    bool Wait(int ms) override;
    void Nap() override;
    void SendDummy() override {}

    // The bytes of the stream's datagrams, kept until the next Reset: room for length more,
    // where it begins, and the bytes there (valid until the next Keep).
    uint32_t Keep(uint32_t length);
    uint8_t* At(uint32_t at) { return m_store.data() + at; }
    const uint8_t* BytesOf(const WireDatagram& d) const { return m_store.data() + d.at; }

    void Add(const WireDatagram& d);
    size_t Queued() const { return m_wire.size() - m_next; }
    int64_t NextArrivalNs() const;  // INT64_MAX: nothing on the wire
    int64_t LastArrivalNs() const;  // INT64_MIN: nothing on the wire

    bool draining = false;
    int64_t horizonNs = INT64_MAX;  // the wire holds all that arrives before it

  private:
    std::function<void(const WireDatagram&)> m_handed;
    // In the order they reach the socket (arrival, then sending); those before m_next have.
    std::vector<WireDatagram> m_wire;
    size_t m_next = 0;
    std::vector<uint8_t> m_store;
    const uint32_t m_camera = LQComponent::Address("127.0.0.1", 0).raw();  // every datagram's sender
    static constexpr int64_t kOriginNs = 1000 * 1000000000LL;
    int64_t m_nowNs = kOriginNs;
};

}  // namespace gvspworld
