// The simulated connection manager: ZEMLIK_CONNMGR scripts and the proxy provider. The
// seam is the connection agent's tests' way in (net/connection_agent_test.cpp).
#include "platform/connmgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "tests/support/testing.h"

namespace zemlik::test {
namespace {

HANDLE Establish(HRESULT* result = nullptr) {
  CONNMGR_CONNECTIONINFO request{sizeof request, CONNMGR_PARAM_GUIDDESTNET,
                                 CONNMGR_FLAG_PROXY_HTTP};
  request.guidDestNet = IID_DestNetInternet;
  HANDLE connection = INVALID_HANDLE_VALUE;
  const HRESULT established = ConnMgrEstablishConnection(&request, &connection);
  if (result) *result = established;
  return connection;
}

// The statuses a connection with `script` reports until it is quiet for `quietMs`:
// "0x40,0x10", or "refused"/"invalid" when establish fails (null: unset).
std::string Played(const char* script, DWORD quietMs = 0) {
  ScopedEnv env({{"ZEMLIK_CONNMGR", script}});
  HRESULT established = S_OK;
  HANDLE connection = Establish(&established);
  if (FAILED(established))
    return connection ? "handle" : established == E_INVALIDARG ? "invalid" : "refused";
  std::string seen;
  DWORD status = 0;
  while (WaitForSingleObject(connection, quietMs) == WAIT_OBJECT_0 &&
         SUCCEEDED(ConnMgrConnectionStatus(connection, &status))) {
    char item[16];
    std::snprintf(item, sizeof item, "%s0x%x", seen.empty() ? "" : ",", status);
    seen += item;
  }
  EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), S_OK);  // quiet: the current status
  EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), S_OK);
  EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), E_INVALIDARG);
  EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), E_INVALIDARG);
  return seen;
}

TEST(ConnMgr, PlaysItsScriptInOrderThenReportsNothingMore) {
  std::string full = "1", fullPlayed = "0x1";  // the most a script holds
  for (int i = 1; i < 32; ++i) full += ",1", fullPlayed += ",0x1";
  const std::pair<std::string, std::string> rows[] = {
      {"", "0x10"},
      {"0x40,16,0x21", "0x40,0x10,0x21"},
      {"0x40,600000ms,0x10", "0x40"},  // the release ends the pause
      {"refuse", "refused"},
      {"refuse,0x10", "refused"},
      {full, fullPlayed},
  };
  for (const auto& [script, played] : rows) EXPECT_EQ(Played(script.c_str()), played) << script;
  EXPECT_EQ(Played(nullptr), "0x10");
  EXPECT_EQ(Played(" 0x40 , 20ms,0X2a,0ms,0xffffffff", 2000), "0x40,0x2a,0xffffffff");
  for (const std::string& text :
       std::vector<std::string>{"0x10,", ",0x10", "0x10,refuse", "abc", "0x", "ms", "12xms", "-1",
                                "0x100000000", "4294967296", "1.5s", "0x1g", full + ",1"}) {
    EXPECT_EQ(Played(text.c_str()), "invalid") << text;
  }
  GUID destination{};
  DWORD index = 7;
  EXPECT_EQ(ConnMgrMapURL(u"anything at all", &destination, &index), S_OK);
  EXPECT_TRUE(std::memcmp(&destination, &IID_DestNetInternet, sizeof(GUID)) == 0 && index == 0);
  EXPECT_EQ(ConnMgrMapURL(nullptr, &destination, nullptr), E_INVALIDARG);
  CONNMGR_CONNECTIONINFO small{60};
  HANDLE connection = nullptr;
  EXPECT_EQ(ConnMgrEstablishConnection(&small, &connection), E_INVALIDARG);
  EXPECT_EQ(ConnMgrEstablishConnection(nullptr, &connection), E_INVALIDARG);
}

TEST(ConnMgr, TheProxyProviderAnswersTheHostsProxyAndNothingElse) {
  ScopedEnv env({{"ZEMLIK_CONNMGR", nullptr},
                 {"http_proxy", nullptr},
                 {"HTTP_PROXY", nullptr},
                 {"all_proxy", nullptr},
                 {"ALL_PROXY", nullptr}});
  HANDLE connection = Establish();
  const GUID& provider = IID_ConnPrv_IProxyExtension;
  PROXY_CONFIG config{};
  BYTE* params = reinterpret_cast<BYTE*>(&config);
  auto ask = [&](const char* name, const std::string& value) {
    ScopedEnv proxy({{name, value.c_str()}});
    config = {};
    if (FAILED(ConnMgrProviderMessage(connection, &provider, nullptr, 0, 0, params, sizeof config)))
      return std::string("failed");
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
  {
    ScopedEnv second({{"all_proxy", "second.example:2"}});
    EXPECT_EQ(ask("http_proxy", "first.example:1"), "first.example:1");
  }
  EXPECT_EQ(ConnMgrProviderMessage(connection, &IID_DestNetInternet, nullptr, 0, 0, params,
                                   sizeof config),
            E_INVALIDARG);
  EXPECT_EQ(ConnMgrProviderMessage(connection, &provider, nullptr, 0, 0, params, sizeof config - 1),
            E_INVALIDARG);
  EXPECT_EQ(ConnMgrProviderMessage(connection, &provider, nullptr, 1, 0, params, sizeof config),
            E_INVALIDARG);
  // A connection wins a tie with another waitable.
  HANDLE both[2] = {connection, CreateEventW(nullptr, FALSE, TRUE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0);
  CloseHandle(both[1]);
  EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), S_OK);
  EXPECT_EQ(ConnMgrProviderMessage(connection, &provider, nullptr, 0, 0, params, sizeof config),
            E_INVALIDARG);
}

}  // namespace
}  // namespace zemlik::test
