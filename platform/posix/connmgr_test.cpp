#include "platform/connmgr.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/sync.h"

namespace {

using platform::ConnectionScript;
using platform::ConnectionScriptItem;

// Sets (or, with nullopt, removes) one environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// No proxy variable at all, whatever the host has.
struct NoProxyEnv {
  ScopedEnv a{"http_proxy", std::nullopt};
  ScopedEnv b{"HTTP_PROXY", std::nullopt};
  ScopedEnv c{"all_proxy", std::nullopt};
  ScopedEnv d{"ALL_PROXY", std::nullopt};
};

CONNMGR_CONNECTIONINFO Request() {
  CONNMGR_CONNECTIONINFO request{};
  request.cbSize = sizeof(request);
  request.dwParams = CONNMGR_PARAM_GUIDDESTNET;
  request.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
  request.guidDestNet = IID_DestNetInternet;
  return request;
}

// The statuses a waiting reader sees until the handle stays quiet for `quietMs`.
std::string Statuses(HANDLE connection, DWORD quietMs) {
  std::string seen;
  while (WaitForSingleObject(connection, quietMs) == WAIT_OBJECT_0) {
    DWORD status = 0;
    if (FAILED(ConnMgrConnectionStatus(connection, &status))) return seen + "failed";
    char item[16];
    std::snprintf(item, sizeof item, "%s0x%x", seen.empty() ? "" : ",", status);
    seen += item;
  }
  return seen;
}

std::string ScriptText(const ConnectionScript& script) {
  std::string text = script.refuse ? "refuse" : "";
  for (SIZE_T i = 0; i < script.count; ++i) {
    char item[32];
    const ConnectionScriptItem& it = script.items[i];
    std::snprintf(item, sizeof item, "%s%s%u%s", text.empty() ? "" : " ",
                  it.kind == ConnectionScriptItem::kStatus ? "s" : "p", it.value,
                  it.kind == ConnectionScriptItem::kStatus ? "" : "ms");
    text += item;
  }
  return text;
}

TEST(ConnectionScriptTest, ReadsStatusesPausesAndRefuse) {
  ConnectionScript script;
  ASSERT_TRUE(platform::ParseConnectionScript("0x40,2000ms,0x10", &script));
  EXPECT_EQ(ScriptText(script), "s64 p2000ms s16");
  ASSERT_TRUE(platform::ParseConnectionScript(" 16 , 0X2a ,0ms,0xffffffff", &script));
  EXPECT_EQ(ScriptText(script), "s16 s42 p0ms s4294967295");
  ASSERT_TRUE(platform::ParseConnectionScript("refuse", &script));
  EXPECT_EQ(ScriptText(script), "refuse");
  ASSERT_TRUE(platform::ParseConnectionScript("refuse,0x10", &script));
  EXPECT_EQ(ScriptText(script), "refuse s16");
}

TEST(ConnectionScriptTest, RejectsWhatItCannotRead) {
  ConnectionScript script;
  for (const char* text : {"", "0x10,", ",0x10", "0x10,refuse", "abc", "0x", "ms", "12xms", "-1",
                           "0x100000000", "4294967296", "1.5s", "0x10;0x20", "0x1g"}) {
    EXPECT_FALSE(platform::ParseConnectionScript(text, &script)) << text;
  }
  std::string full = "1";
  for (int i = 1; i < 32; ++i) full += ",1";
  EXPECT_TRUE(platform::ParseConnectionScript(full.c_str(), &script));
  EXPECT_FALSE(platform::ParseConnectionScript((full + ",1").c_str(), &script));
}

TEST(ConnMgrTest, MapsEveryUrlToTheOneNetwork) {
  GUID destination{};
  DWORD index = 7;
  EXPECT_EQ(ConnMgrMapURL(u"http://www.portal.example", &destination, &index), S_OK);
  EXPECT_EQ(std::memcmp(&destination, &IID_DestNetInternet, sizeof(GUID)), 0);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(ConnMgrMapURL(u"anything at all", &destination, nullptr), S_OK);
  EXPECT_EQ(ConnMgrMapURL(nullptr, &destination, nullptr), E_INVALIDARG);
}

TEST(ConnMgrTest, ByDefaultReportsConnectedAtOnceAndNothingMore) {
  ScopedEnv script("ZEMLIK_CONNMGR", std::nullopt);
  CONNMGR_CONNECTIONINFO request = Request();
  HANDLE connection = nullptr;
  ASSERT_EQ(ConnMgrEstablishConnection(&request, &connection), S_OK);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(WaitForSingleObject(connection, 0), WAIT_OBJECT_0);
  DWORD status = 0;
  EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), S_OK);
  EXPECT_EQ(status, CONNMGR_STATUS_CONNECTED);
  EXPECT_EQ(WaitForSingleObject(connection, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // With no change waiting, a read gives the current status.
  status = 0;
  EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), S_OK);
  EXPECT_EQ(status, CONNMGR_STATUS_CONNECTED);

  EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), S_OK);
  EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), E_INVALIDARG);
  EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), E_INVALIDARG);
  EXPECT_EQ(WaitForSingleObject(connection, 0), WAIT_FAILED);
}

TEST(ConnMgrTest, PlaysTheScriptInOrderAndStopsAfterTheLastItem) {
  {
    ScopedEnv script("ZEMLIK_CONNMGR", "0x40,16,0x21");
    CONNMGR_CONNECTIONINFO request = Request();
    HANDLE connection = nullptr;
    ASSERT_EQ(ConnMgrEstablishConnection(&request, &connection), S_OK);
    EXPECT_EQ(Statuses(connection, 0), "0x40,0x10,0x21");
    EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), S_OK);
  }
  {
    ScopedEnv script("ZEMLIK_CONNMGR", "0x40,20ms,0x10,10ms,0x20");
    CONNMGR_CONNECTIONINFO request = Request();
    HANDLE connection = nullptr;
    ASSERT_EQ(ConnMgrEstablishConnection(&request, &connection), S_OK);
    // The status before the first pause is there when establish returns.
    EXPECT_EQ(WaitForSingleObject(connection, 0), WAIT_OBJECT_0);
    DWORD status = 0;
    EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), S_OK);
    EXPECT_EQ(status, CONNMGR_STATUS_WAITINGCONNECTION);
    EXPECT_EQ(Statuses(connection, 2000), "0x10,0x20");
    EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), S_OK);
  }
}

TEST(ConnMgrTest, ReleaseEndsAScriptInTheMiddleOfAPause) {
  ScopedEnv script("ZEMLIK_CONNMGR", "0x40,600000ms,0x10");
  CONNMGR_CONNECTIONINFO request = Request();
  HANDLE connection = nullptr;
  ASSERT_EQ(ConnMgrEstablishConnection(&request, &connection), S_OK);
  EXPECT_EQ(Statuses(connection, 0), "0x40");
  EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), S_OK);
  EXPECT_EQ(platform::PostConnectionStatusForTesting(0x10), 0);
}

TEST(ConnMgrTest, RefusesWhenScriptedOrAskedWrongly) {
  CONNMGR_CONNECTIONINFO request = Request();
  HANDLE connection = INVALID_HANDLE_VALUE;
  {
    ScopedEnv script("ZEMLIK_CONNMGR", "refuse");
    EXPECT_LT(ConnMgrEstablishConnection(&request, &connection), 0);
    EXPECT_EQ(connection, nullptr);
  }
  {
    ScopedEnv script("ZEMLIK_CONNMGR", "0x10,later");
    connection = INVALID_HANDLE_VALUE;
    EXPECT_EQ(ConnMgrEstablishConnection(&request, &connection), E_INVALIDARG);
    EXPECT_EQ(connection, nullptr);
  }
  ScopedEnv script("ZEMLIK_CONNMGR", std::nullopt);
  request.cbSize = 60;
  EXPECT_EQ(ConnMgrEstablishConnection(&request, &connection), E_INVALIDARG);
  EXPECT_EQ(ConnMgrEstablishConnection(nullptr, &connection), E_INVALIDARG);
  EXPECT_EQ(ConnMgrEstablishConnection(&request, nullptr), E_INVALIDARG);
}

TEST(ConnMgrTest, ConnectionWinsATieWithAnEvent) {
  ScopedEnv script("ZEMLIK_CONNMGR", "0x10");
  CONNMGR_CONNECTIONINFO request = Request();
  HANDLE connection = nullptr;
  ASSERT_EQ(ConnMgrEstablishConnection(&request, &connection), S_OK);
  HANDLE stop = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  const HANDLE both[2] = {connection, stop};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0);
  DWORD status = 0;
  EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), S_OK);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  CloseHandle(stop);
  EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), S_OK);
}

class ProxyProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CONNMGR_CONNECTIONINFO request = Request();
    ASSERT_EQ(ConnMgrEstablishConnection(&request, &connection_), S_OK);
  }
  void TearDown() override { ConnMgrReleaseConnection(connection_, 1); }

  // The provider's answer and the proxy text; the record must hold nothing else.
  std::string Ask() {
    PROXY_CONFIG config{};
    config.dwType = CONNMGR_FLAG_PROXY_HTTP;
    const HRESULT answer =
        ConnMgrProviderMessage(connection_, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                               reinterpret_cast<BYTE*>(&config), sizeof config);
    if (FAILED(answer)) return "failed";
    std::u16string server(config.szProxyServer);
    PROXY_CONFIG expected{};
    expected.dwType = CONNMGR_FLAG_PROXY_HTTP;
    expected.dwEnable = TRUE;
    std::memcpy(expected.szProxyServer, config.szProxyServer, sizeof config.szProxyServer);
    EXPECT_EQ(std::memcmp(&config, &expected, sizeof config), 0);
    return std::string(server.begin(), server.end());
  }

  ScopedEnv noScript_{"ZEMLIK_CONNMGR", std::nullopt};
  NoProxyEnv noProxy_;
  HANDLE connection_ = nullptr;
};

TEST_F(ProxyProviderTest, AnswersTheConfiguredProxyOrFails) {
  EXPECT_EQ(Ask(), "failed");
  {
    ScopedEnv proxy("http_proxy", "http://127.0.0.1:8080/");
    EXPECT_EQ(Ask(), "127.0.0.1:8080");
  }
  {
    ScopedEnv proxy("HTTP_PROXY", "proxy.example:3128");
    EXPECT_EQ(Ask(), "proxy.example:3128");
  }
  {
    ScopedEnv proxy("all_proxy", "http://user:secret@gate.example");
    EXPECT_EQ(Ask(), "gate.example:1080");
  }
  {
    ScopedEnv proxy("ALL_PROXY", "http://[::1]:8081");
    EXPECT_EQ(Ask(), "[::1]:8081");
  }
  {
    ScopedEnv first("http_proxy", "first.example:1");
    ScopedEnv second("all_proxy", "second.example:2");
    EXPECT_EQ(Ask(), "first.example:1");
  }
  {
    ScopedEnv proxy("http_proxy", "http://" + std::string(300, 'h') + ":1");
    EXPECT_EQ(Ask(), "failed");
  }
}

TEST_F(ProxyProviderTest, KnowsOnlyTheProxyProviderAndItsRecord) {
  ScopedEnv proxy("http_proxy", "127.0.0.1:8080");
  PROXY_CONFIG config{};
  BYTE* params = reinterpret_cast<BYTE*>(&config);
  const GUID other = IID_DestNetInternet;
  EXPECT_EQ(ConnMgrProviderMessage(connection_, &other, nullptr, 0, 0, params, sizeof config),
            E_INVALIDARG);
  EXPECT_EQ(ConnMgrProviderMessage(connection_, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0, params,
                                   sizeof config - 1),
            E_INVALIDARG);
  EXPECT_EQ(ConnMgrProviderMessage(connection_, &IID_ConnPrv_IProxyExtension, nullptr, 1, 0, params,
                                   sizeof config),
            E_INVALIDARG);
  EXPECT_EQ(ConnMgrProviderMessage(nullptr, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0, params,
                                   sizeof config),
            E_INVALIDARG);
}

// A seam that scripts nothing itself, records what it is asked, and fails on request.
class RecordingManager : public platform::ConnectionManager {
 public:
  HRESULT MapUrl(LPCWSTR url, GUID* destination) override {
    std::lock_guard<std::mutex> lock(mutex);
    mapped = std::u16string(url);
    if (FAILED(mapAnswer)) return mapAnswer;
    *destination = network;
    return S_OK;
  }
  HRESULT Establish(const CONNMGR_CONNECTIONINFO& request, ConnectionScript* script) override {
    std::lock_guard<std::mutex> lock(mutex);
    std::memcpy(requestBytes, &request, sizeof request);
    *script = ConnectionScript{};
    return S_OK;
  }
  HRESULT Status(DWORD status) override { return statusAnswer; }
  HRESULT ProxyConfig(PROXY_CONFIG* config) override {
    config->dwType = 2;
    return S_OK;
  }
  void Released(LONG cache) override {
    std::lock_guard<std::mutex> lock(mutex);
    releasedWith = cache;
  }

  std::mutex mutex;
  std::u16string mapped;
  HRESULT mapAnswer = S_OK;
  HRESULT statusAnswer = S_OK;
  GUID network = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  BYTE requestBytes[64] = {};
  LONG releasedWith = -1;
};

class SeamTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetConnectionManagerForTesting(&manager_); }
  void TearDown() override { platform::SetConnectionManagerForTesting(nullptr); }
  RecordingManager manager_;
};

TEST_F(SeamTest, AnswersMapAndEstablishAndSeesTheRequestBytes) {
  GUID destination{};
  EXPECT_EQ(ConnMgrMapURL(u"http://x.example", &destination, nullptr), S_OK);
  EXPECT_EQ(manager_.mapped, u"http://x.example");
  EXPECT_EQ(std::memcmp(&destination, &manager_.network, sizeof(GUID)), 0);
  manager_.mapAnswer = static_cast<HRESULT>(0x80041234u);
  EXPECT_EQ(ConnMgrMapURL(u"http://x.example", &destination, nullptr),
            static_cast<HRESULT>(0x80041234u));

  CONNMGR_CONNECTIONINFO request = Request();
  request.dwFlags = CONNMGR_FLAG_PROXY_HTTP;
  HANDLE connection = nullptr;
  ASSERT_EQ(ConnMgrEstablishConnection(&request, &connection), S_OK);
  // Little-endian, 32-bit fields: size, mask, flags, priority, then the GUID at 24.
  const BYTE expected[64] = {64,   0,    0,    0,    1,    0,    0,    0,    1,    0,
                             0,    0,    0,    0x80, 0,    0,    0,    0,    0,    0,
                             0,    0,    0,    0,    0x44, 0xF1, 0x6E, 0x43, 0xFB, 0xB4,
                             0x63, 0x48, 0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72};
  EXPECT_EQ(std::memcmp(manager_.requestBytes, expected, 64), 0);

  // An empty script reports nothing until a status is posted.
  EXPECT_EQ(WaitForSingleObject(connection, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(platform::PostConnectionStatusForTesting(0x40), 1);
  EXPECT_EQ(platform::PostConnectionStatusForTesting(0x10), 1);
  EXPECT_EQ(Statuses(connection, 0), "0x40,0x10");

  PROXY_CONFIG config{};
  EXPECT_EQ(ConnMgrProviderMessage(connection, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                   reinterpret_cast<BYTE*>(&config), sizeof config),
            S_OK);
  EXPECT_EQ(config.dwType, 2u);

  manager_.statusAnswer = E_FAIL;
  EXPECT_EQ(platform::PostConnectionStatusForTesting(0x20), 1);
  DWORD status = 0x99;
  EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), E_FAIL);
  EXPECT_EQ(status, 0x99u);

  EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), S_OK);
  EXPECT_EQ(manager_.releasedWith, 0);
  EXPECT_EQ(platform::PostConnectionStatusForTesting(0x10), 0);
}

}  // namespace
