#pragma once
// The kit frame: 12 bytes, command, sub-command, up to 9 payload bytes, zero
// fill and a CRC-8/MAXIM-DOW of bytes 0..10 in byte 11.
#include <QByteArray>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

class TKitSocket;

constexpr int KIT_FRAME_SIZE = 12;
constexpr int KIT_PAYLOAD_MAX = 9;
using TKitFrame = std::array<std::uint8_t, KIT_FRAME_SIZE>;

std::uint8_t Crc8(const std::uint8_t* data, int count);
void FillBytes(std::uint8_t* data, int count, std::uint8_t value);

// The frame bytes, or nothing when the payload does not fit.
std::optional<TKitFrame> BuildKitFrame(std::uint8_t command, std::uint8_t subCommand, const QByteArray& payload,
                                       int count);

// Builds and sends one frame, then holds the calling thread 100 ms: that pause is
// the only pacing the kit gets. False (and no pause) when nothing was sent. A send
// made on the socket's user-interface thread is reported first (below).
bool SendKitFrame(TKitSocket& socket, std::uint8_t command, std::uint8_t subCommand, const QByteArray& payload,
                  int count);
bool SendKitByte(TKitSocket& socket, std::uint8_t command, std::uint8_t subCommand, std::uint8_t value);

// Frames this thread has sent (and paced) so far; the update loop tells idle passes by it.
std::uint64_t KitFramesSentByThisThread();

// What a frame sent on the user-interface thread sets off. Builds with
// ZELVORA_UI_SEND_CHECK (debug and sanitizer builds) start with
// AbortOnUiThreadSend; the test suites install it in every build. Null: nothing.
using TUiThreadSendReport = void (*)(std::uint8_t command, std::uint8_t subCommand);
void SetUiThreadSendReport(TUiThreadSendReport report);
// Names the frame and ends the process: such a send is a defect, never a state to carry on in.
[[noreturn]] void AbortOnUiThreadSend(std::uint8_t command, std::uint8_t subCommand);

// One lab event: times and frequencies big-endian on the wire.
struct TLabEvent {
    std::uint8_t id = 0;
    std::uint8_t device = 0;
    std::uint8_t state = 0;
    std::uint16_t time = 0;
    std::uint16_t frequency = 0;

    QByteArray ToBytes() const;
    // The record from its 7 wire bytes.
    static TLabEvent FromBytes(const std::uint8_t* bytes);
};

// Movement, speed and curve, little-endian words. Several threads fill it, hence atomics.
struct TPackCar {
    std::atomic<std::uint16_t> Fcommand{0};
    std::atomic<std::uint16_t> Fspeed{0};
    std::atomic<std::uint16_t> Fcurve{0};

    QByteArray ToBytes() const;
    // Takes the values of its 6 wire bytes.
    void FromBytes(const std::uint8_t* bytes);
};

// Claw (val1) and arm (val2) positions, little-endian 32-bit integers.
struct TPackServo {
    std::atomic<std::int32_t> val1{0};
    std::atomic<std::int32_t> val2{0};

    QByteArray ToBytes() const;
    // Takes the values of its 8 wire bytes.
    void FromBytes(const std::uint8_t* bytes);
};

// What the receiving end of the link makes of a datagram. Reading frames is the
// Kit virtual's business; the definitions sit here, beside the writing side, so
// that a change to the protocol is made once.
enum class TKitFrameFault : std::uint8_t {
    NONE,
    WRONG_LENGTH, // not 12 bytes
    BAD_CHECK, // byte 11 is not the CRC-8 of bytes 0..10
    UNKNOWN_COMMAND, // no row of the command table has this command and sub-command
};
TKitFrameFault CheckKitFrame(const QByteArray& datagram);
// The payload size of a row of the command table; nothing for a command the kit does not know.
std::optional<int> KitPayloadCount(std::uint8_t command, std::uint8_t subCommand);
// The blink value of an LED event in Hz: 0 off, 1..9 half the value, 10..15 the
// value less 5; 16 and above (steadily on) give nothing.
std::optional<double> LedBlinkHz(std::uint16_t value);
