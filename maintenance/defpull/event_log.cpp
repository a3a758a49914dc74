#include "maintenance/defpull/event_log.h"

#include "maintenance/common/com.h"
#include "win32/boundary.h"

namespace maintenance {
namespace {

constexpr char kProductVersion[] = "8.1.825";

template <typename Interface>
ComPtr<Interface> AskFor(IClientProxy& object) {
    void* result = nullptr;
    if (FAILED(object.GetInterface(Interface::kId, &result))) return {};
    return ComPtr<Interface>(static_cast<Interface*>(result));
}

ComPtr<IProductLog> ProxyLog(IClientProxy& proxy) {
    const auto information = AskFor<IProxyInformation>(proxy);
    if (!information || information.Get()->Status() == IProxyInformation::kUseFallback) return {};
    return AskFor<IProductLog>(proxy);
}

ComPtr<IProductLog> FallbackLog() {
    const auto fallback = CreateInProcess<IClientProxy>(kFallbackClass);
    if (!fallback) return {};
    return AskFor<IProductLog>(*fallback.Get());
}

void WriteToLog(UpdateEventRecord* record) {
    const ComScope com;
    if (!com) return;
    const auto proxy = CreateInProcess<IClientProxy>(kClientProxyClass);
    if (!proxy) return;
    auto log = ProxyLog(*proxy.Get());
    if (!log) log = FallbackLog();
    if (log) log.Get()->Write(0, record);
}

}  // namespace

void LogUpdateResult(const std::string& text) {
    UpdateEventRecord record{.text = text.c_str(), .version = kProductVersion};
    SendEventToProxy(&record);
}

DWORD WINAPI SendEventToProxy(UpdateEventRecord* record) {
    win32::NoThrow([&] { WriteToLog(record); });
    return 0;
}

}  // namespace maintenance
