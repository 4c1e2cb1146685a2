#pragma once

#include "base/CScriptBlock.h"

#include <cstdint>
#include <memory>
#include <string>

namespace solvane {

class CHttpSocket;
class CSolvane;

// HttpResultCode: an HTTP status, or one of these when the request did not get a response.
namespace HttpResultCode {
constexpr std::int32_t StartFailed = -1;
constexpr std::int32_t SendFailed = -2;
constexpr std::int32_t ReceiveFailed = -3;
}  // namespace HttpResultCode

// The scripts' one running HTTP request (httpget, httppost): started by the tag, advanced once per
// frame while the engine waits in the HTTP state, ended by storing the result in the variables
// the block names and running the block as an event.
class CSolvaneHttp {
public:
    explicit CSolvaneHttp(CSolvane* engine);
    CSolvaneHttp(const CSolvaneHttp&) = delete;
    CSolvaneHttp& operator=(const CSolvaneHttp&) = delete;
    virtual ~CSolvaneHttp();

    // True when a request already runs (it goes on; nothing else happens); false otherwise, also
    // when the request failed to start (reported through Finish).
    bool Start(const CScriptBlock& block);
    // One step of the running request (see the source).
    void Poll();
    // Stores the code and the text in the block's variables and runs the block as an event.
    void Finish(std::int32_t code, const std::string& text);
    // Ends the running request without a result (an unfinished download is deleted).
    void Cancel();
    bool IsRunning() const { return m_socket != nullptr; }

    // The longest wait without progress before the request fails (0: the socket's default).
    void SetTimeout(std::uint32_t milliseconds) { m_timeout = milliseconds; }

private:
    // Finish with a failure message and its socket stage, then drop the socket.
    void Fail(std::int32_t code, const char* message);

    CSolvane* m_engine;
    std::shared_ptr<CHttpSocket> m_socket;
    CScriptBlock m_block;
    std::uint32_t m_timeout = 0;
};

}  // namespace solvane
