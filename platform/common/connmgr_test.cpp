// The simulated connection manager: ZEMLIK_CONNMGR scripts and the proxy provider.
#include "platform/connmgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "platform/sync.h"
#include "tests/support/testing.h"

namespace zemlik::test {
namespace {

// What `script` (null: unset) plays until quiet for `quietMs`: "0x40,0x10", "refused" or "invalid".
std::string Played(const char* script, DWORD quietMs = 0) {
  ScopedEnv env({{"ZEMLIK_CONNMGR", script}});
  CONNMGR_CONNECTIONINFO request{sizeof request};
  HANDLE connection = INVALID_HANDLE_VALUE;
  const HRESULT result = ConnMgrEstablishConnection(&request, &connection);
  if (FAILED(result)) return connection ? "handle" : result == E_INVALIDARG ? "invalid" : "refused";
  std::ostringstream seen;
  DWORD status = 0;
  while (WaitForSingleObject(connection, quietMs) == WAIT_OBJECT_0 &&
         SUCCEEDED(ConnMgrConnectionStatus(connection, &status))) {
    seen << (seen.tellp() > 0 ? ",0x" : "0x") << std::hex << status;
  }
  EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), S_OK);  // quiet: the current status
  EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), S_OK);
  EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), E_INVALIDARG);
  EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), E_INVALIDARG);
  return seen.str();
}

TEST(ConnMgr, PlaysItsScriptInOrderThenReportsNothingMore) {
  std::string full = "1", fullPlayed = "0x1";  // the most a script holds
  for (int i = 1; i < 32; ++i) full += ",1", fullPlayed += ",0x1";
  EXPECT_EQ(Played("") + "|" + Played(nullptr), "0x10|0x10");
  EXPECT_EQ(Played(" 0x40 , 20ms,0X2a,0ms,016,0xFFFFffff", 2000), "0x40,0x2a,0x10,0xffffffff");
  EXPECT_EQ(Played("0x40,600000ms,0x10"), "0x40");  // the release ends the pause
  EXPECT_EQ(Played("refuse,0x10"), "refused");
  EXPECT_EQ(Played(full.c_str()), fullPlayed);
  EXPECT_EQ(Played((full + ",1").c_str()), "invalid");
  const char* invalid[] = {"0x10,", ",0x10", "0x10,refuse", "abc",        "0x",   "ms",   "12xms",
                           "-1",    "0x-1",  "0x100000000", "4294967296", "1.5s", "0x1g", "0x1G"};
  for (const char* text : invalid) EXPECT_EQ(Played(text), "invalid") << text;
  GUID destination{};
  DWORD index = 7;
  EXPECT_EQ(ConnMgrMapURL(TEXT("anything at all"), &destination, &index), S_OK);
  EXPECT_TRUE(std::memcmp(&destination, &IID_DestNetInternet, sizeof(GUID)) == 0 && index == 0);
  EXPECT_EQ(ConnMgrMapURL(nullptr, &destination, nullptr), E_INVALIDARG);
}

TEST(ConnMgr, ChecksItsArgumentsAndTheProxyProviderAnswersTheHostsProxyAndNothingElse) {
  ScopedEnv noProxy = ScopedEnv::NoProxy(), noScript({{"ZEMLIK_CONNMGR", nullptr}});
  CONNMGR_CONNECTIONINFO request{60};
  HANDLE connection;
  EXPECT_EQ(ConnMgrEstablishConnection(&request, &connection), E_INVALIDARG);
  EXPECT_EQ(ConnMgrEstablishConnection(nullptr, &connection), E_INVALIDARG);
  request.cbSize = sizeof request;
  ASSERT_EQ(ConnMgrEstablishConnection(&request, &connection), S_OK);
  PROXY_CONFIG config{};
  auto send = [&](const GUID& provider, DWORD message, ULONG size) {
    return ConnMgrProviderMessage(connection, &provider, nullptr, message, 0,
                                  reinterpret_cast<BYTE*>(&config), size);
  };
  auto ask = [&](const char* name, const std::string& value) {
    ScopedEnv proxy({{name, value.c_str()}});
    config = {};
    if (FAILED(send(IID_ConnPrv_IProxyExtension, 0, sizeof config))) return std::string("failed");
    PROXY_CONFIG expected{CONNMGR_FLAG_PROXY_HTTP, TRUE};
    std::memcpy(expected.szProxyServer, config.szProxyServer, sizeof config.szProxyServer);
    EXPECT_EQ(std::memcmp(&config, &expected, sizeof config), 0);  // nothing else is written
    return Utf8(config.szProxyServer);
  };
  EXPECT_EQ(ask("no_proxy", "x"), "failed");
  EXPECT_EQ(ask("http_proxy", "http://127.0.0.1:8080/"), "127.0.0.1:8080");
  EXPECT_EQ(ask("HTTP_PROXY", "proxy.example:3128"), "proxy.example:3128");
  EXPECT_EQ(ask("all_proxy", "http://user:secret@gate.example"), "gate.example:1080");
  EXPECT_EQ(ask("ALL_PROXY", "http://[::1]:8081"), "[::1]:8081");
  EXPECT_EQ(ask("http_proxy", "http://" + std::string(300, 'h') + ":1"), "failed");
  EXPECT_EQ(ask("http_proxy", std::string(251, 'h')) + ask("http_proxy", std::string(250, 'h')),
            "failed" + std::string(250, 'h') + ":1080");  // the default port must fit too
  EXPECT_EQ(ask("http_proxy", "http://user@/") + ask("http_proxy", "pr\xC3\xB8xy:1"),
            "failedfailed");
  ScopedEnv second({{"all_proxy", "second.example:2"}});
  EXPECT_EQ(ask("http_proxy", "first.example:1") + ask("http_proxy", ""),
            "first.example:1second.example:2");
  EXPECT_EQ(send(IID_DestNetInternet, 0, sizeof config), E_INVALIDARG);
  EXPECT_EQ(send(IID_ConnPrv_IProxyExtension, 0, sizeof config - 1), E_INVALIDARG);
  EXPECT_EQ(send(IID_ConnPrv_IProxyExtension, 1, sizeof config), E_INVALIDARG);
  // A connection wins a tie with another waitable.
  HANDLE both[2] = {connection, CreateEventW(nullptr, FALSE, TRUE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0);
  CloseHandle(both[1]);
  EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), S_OK);
  EXPECT_EQ(send(IID_ConnPrv_IProxyExtension, 0, sizeof config), E_INVALIDARG);
}

}  // namespace
}  // namespace zemlik::test
