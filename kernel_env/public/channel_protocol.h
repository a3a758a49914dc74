// What a user-mode client compiles against to talk to Kenvlay through \\.\Kenvlay.
//
// Every request is a DeviceIoControl with one of the control codes below, a 32-byte ChannelRequest as its input and
// a 4-byte output buffer that receives a ChannelResult; the returned byte count is then 4. A request that is not
// framed that way fails with the driver's "not implemented" status and touches nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace kenvlay {

inline constexpr wchar_t kDeviceName[] = L"\\Device\\Kenvlay";
inline constexpr wchar_t kDeviceLinkName[] = L"\\DosDevices\\Kenvlay";
inline constexpr char kUserDevicePath[] = "\\\\.\\Kenvlay";
inline constexpr uint32_t kDeviceType = 0x22;

enum ChannelControlCode : uint32_t {
    kChannelUnsupported = 0x222A83,  // always kChannelNotSupported
    kChannelCallHandler = 0x222A87,  // the six parameters go to the driver's request handler
    kChannelConnect = 0x222A8B,      // second: address of a ChannelVersionRecord; third: 8
    kChannelDisconnect = 0x222A8F,
    kChannelWakeReader = 0x222A93,
    kChannelRead = 0x222A97,          // fourth: buffer; fifth: its length (at least 17); sixth: returned length
    kChannelQueryVersion = 0x222A9B,  // fourth: 32-bit word for the version; fifth: 4; sixth: returned length
};

enum ChannelResult : uint32_t {
    kChannelSuccess = 0xF000,
    kChannelNotSupported = 0xF001,
    kChannelBusy = 0xF002,  // a lock is held, or callers are still inside; try again
    kChannelBadParameter = 0xF003,
    kChannelBufferTooSmall = 0xF004,  // the returned length holds the size needed
    kChannelNoMemory = 0xF005,
    kChannelAlreadyOpen = 0xF006,  // or a client is already connected
    kChannelClosed = 0xF007,       // or no client is connected
    kChannelSetupFailed = 0xF009,
    kChannelNoHandler = 0xF00A,
    kChannelVersionMismatch = 0xF00B,
};

inline constexpr uint32_t kChannelProtocolVersion = 6;
inline constexpr uint32_t kChannelOpeningMagic = 0x3E3E5352;  // "RS>>"
inline constexpr uint32_t kChannelClosingMagic = 0x3C3C5352;  // "RS<<"

// Requests to the driver's own handler (kChannelCallHandler), by their first parameter.
enum ExclusionRequest : uint32_t { kEndThreadExclusion = 1, kBeginThreadExclusion = 2 };

struct ChannelRequest {
    uint32_t opening_magic;
    uint32_t parameters[6];
    uint32_t closing_magic;
};

struct ChannelVersionRecord {
    uint32_t version;
    uint32_t reserved;
};

// What a successful read puts in the client's buffer: this header, the data, then one 0 byte.
struct ChannelMessageImage {
    uint32_t reserved;    // 0
    uint32_t total_size;  // data_length + kChannelMessageOverhead
    uint32_t type;        // never 0
    uint32_t data_length;
};

inline constexpr uint32_t kChannelMessageOverhead = 17;

static_assert(sizeof(ChannelRequest) == 32);
static_assert(offsetof(ChannelRequest, parameters) == 4);
static_assert(offsetof(ChannelRequest, closing_magic) == 28);
static_assert(sizeof(ChannelVersionRecord) == 8);
static_assert(sizeof(ChannelMessageImage) == 16);
static_assert(offsetof(ChannelMessageImage, total_size) == 4);
static_assert(offsetof(ChannelMessageImage, type) == 8);
static_assert(offsetof(ChannelMessageImage, data_length) == 12);
static_assert(sizeof(ChannelMessageImage) + 1 == kChannelMessageOverhead);

}  // namespace kenvlay
