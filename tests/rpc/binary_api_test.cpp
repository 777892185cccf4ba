// Every API record class through the binary encoding and back, a few API bodies byte for
// byte, hostile bodies of real API records, and the nine server methods against the
// simulator's own binary codec (tools/gwsim, written from the wire description apart from
// this code).

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/rpc_apiclasses.h"
#include "api/rpc_groupslib_types.h"
#include "api/rpc_infolib_types.h"
#include "api/rpc_itemslib_types.h"
#include "api/rpc_userfieldslib_types.h"
#include "api/rpc_userslib_types.h"
#include "common/files.h"
#include "rpc/json_encoding.h"
#include "tests/api/record_fill.h"
#include "tests/rpc/binary_test_util.h"
#include "tests/support/python_script.h"

using namespace adrelon::common;
using namespace adrelon::rpc;
using namespace adrelon::api;
using rpctest::FromHex;
using rpctest::ToHex;
using rpctest::ToWireText;

namespace {

bool IsReturn(const TVynRpcItem& item, const RpcField& f) {
    return item.Family() == RpcFamily::Parameters && static_cast<const TVynRpcParameters&>(item).ReturnField() == &f;
}

bool NotReturn(const TVynRpcItem& item, const RpcField& f) { return !IsReturn(item, f); }

// A copy of item as it reads after the wire: texts through Windows-1252.
template <class T> std::unique_ptr<T> WireCopy(const T& item, std::unique_ptr<T> copy) {
    copy->Assign(item);
    ToWireText(*copy);
    return copy;
}

// The answering side's record with its Return filled.
std::unique_ptr<TVynRpcParameters> FilledAnswer(const RpcClassInfo& cls, int& seed) {
    std::unique_ptr<TVynRpcParameters> answer = cls.createParameters(pfEvent);
    const RpcField* ret = answer->ReturnField();
    if (ret->IsObject()) answer->SetObject(*ret, ret->declaredClass().create());
    apitest::FillRecord(*answer, seed, IsReturn);
    return answer;
}

} // namespace

TEST(BinaryApi, EveryClassComesBackEqualWithTextThroughWindows1252) {
    int seed = 1;
    int checked = 0, changedByCharset = 0;
    for (const RpcClassInfo* cls : ApiRecordClasses()) {
        SCOPED_TRACE(cls->name);
        if (!cls->createParameters) {
            std::unique_ptr<TVynRpcItem> sent = cls->create();
            apitest::FillRecord(*sent, seed);
            const std::string bytes = sent->SaveTo(TVynRpcFormat::rfBinary);
            std::unique_ptr<TVynRpcItem> loaded = cls->create();
            EXPECT_EQ(loaded->LoadFrom(TVynRpcFormat::rfBinary, bytes), bytes.size());
            std::unique_ptr<TVynRpcItem> expected = WireCopy(*sent, cls->create());
            EXPECT_TRUE(loaded->Equals(*expected)) << "loaded: " << loaded->SaveTo(TVynRpcFormat::rfJsonRpc);
            changedByCharset += !expected->Equals(*sent);
            ++checked;
            continue;
        }
        // The call: saved in call form, read by the answering side in event form.
        std::unique_ptr<TVynRpcParameters> call = cls->createParameters(pfCall);
        apitest::FillRecord(*call, seed, NotReturn);
        const std::string request = call->SaveTo(TVynRpcFormat::rfBinary);
        std::unique_ptr<TVynRpcParameters> event = cls->createParameters(pfEvent);
        EXPECT_EQ(event->LoadFrom(TVynRpcFormat::rfBinary, request), request.size());
        std::unique_ptr<TVynRpcParameters> expected = WireCopy(*call, cls->createParameters(pfEvent));
        for (const RpcField& f : cls->fields) {
            if (!IsReturn(*call, f)) {
                EXPECT_TRUE(apitest::SameField(*expected, *event, f)) << f.name;
            }
        }
        ++checked;
        if (!call->ReturnField()) continue;
        // The result: Return saved by the answering side, read into the caller's Return.
        std::unique_ptr<TVynRpcParameters> answer = FilledAnswer(*cls, seed);
        const std::string response = answer->SaveTo(TVynRpcFormat::rfBinary);
        std::unique_ptr<TVynRpcParameters> caller = cls->createParameters(pfCall);
        EXPECT_EQ(caller->LoadFrom(TVynRpcFormat::rfBinary, response), response.size());
        std::unique_ptr<TVynRpcParameters> expectedAnswer = WireCopy(*answer, cls->createParameters(pfEvent));
        EXPECT_TRUE(apitest::SameField(*expectedAnswer, *caller, *caller->ReturnField()));
        ++checked;
    }
    EXPECT_EQ(checked, 61); // 55 classes, and the results of the 6 calls with a Return
    EXPECT_GT(changedByCharset, 20);
}

TEST(BinaryApi, BodiesOfCallsAndResultsByteForByte) {
    itemslib::TRpcItemsLock lock;
    lock.ID = 17;
    EXPECT_EQ(ToHex(lock.SaveTo(TVynRpcFormat::rfBinary)), "11 00 00 00");
    itemslib::TRpcItemsLock received(pfEvent);
    EXPECT_EQ(received.LoadFrom(TVynRpcFormat::rfBinary, FromHex("11 00 00 00")), 4u);
    EXPECT_EQ(received.ID, 17);
    EXPECT_EQ(received.SaveTo(TVynRpcFormat::rfBinary), ""); // no Return: an empty answer

    groupslib::TRpcGroupsGetList groups;
    groups.AdvancedFields = true;
    EXPECT_EQ(ToHex(groups.SaveTo(TVynRpcFormat::rfBinary)), "01 00 00 00");
    userslib::TRpcUsersGetUserInfo userInfo;
    EXPECT_EQ(userInfo.SaveTo(TVynRpcFormat::rfBinary), ""); // no parameters

    itemslib::TRpcItemsNew created; // an Integer Return is a body of 4 bytes
    EXPECT_EQ(created.LoadFrom(TVynRpcFormat::rfBinary, FromHex("2a 00 00 00")), 4u);
    EXPECT_EQ(created.Return, 42);

    TRpcLockData lockData;
    lockData.LockState = lsLocked;
    lockData.UserRef = 12;
    lockData.UserName = "Jörg Łukasz";
    EXPECT_EQ(ToHex(lockData.SaveTo(TVynRpcFormat::rfBinary)),
              "02 00 00 00 0c 00 00 00 0b 00 00 00 4a f6 72 67 20 3f 75 6b 61 73 7a");

    // A list Return: its length, then the list's count and elements (one field definition
    // of 113 bytes).
    userfieldslib::TRpcUserFieldsGetList fields;
    std::unique_ptr<userfieldslib::TRpcUserFieldList> list = std::make_unique<userfieldslib::TRpcUserFieldList>();
    userfieldslib::TRpcUserField& field = list->AddNew();
    field.ID = 3;
    field.Name = "Kundennr.";
    field.Kinds = userfieldslib::TRpcUserFieldKinds::FromMask(1u << 8);
    userfieldslib::TRpcUserFieldsGetList answer(pfEvent);
    answer.Return.Own(std::move(list));
    const std::string body = answer.SaveTo(TVynRpcFormat::rfBinary);
    EXPECT_EQ(ToHex(body.substr(0, 25)), "75 00 00 00 01 00 00 00 03 00 00 00 09 00 00 00 4b 75 6e 64 65 6e 6e 72 2e");
    EXPECT_EQ(fields.LoadFrom(TVynRpcFormat::rfBinary, body), body.size());
    ASSERT_EQ(fields.Return->Count(), 1);
    EXPECT_EQ(fields.Return->Items(0).Name, "Kundennr.");
    EXPECT_TRUE(fields.Return->Items(0).Kinds.Contains(userfieldslib::ufkContact));
}

TEST(BinaryApi, HostileBodiesOfRealRecordsFailCleanly) {
    int seed = 3;
    userslib::TRpcUsersGetUserInfo answer(pfEvent);
    answer.Return.Own(std::make_unique<userslib::TRpcUserInfo>());
    apitest::FillRecord(*answer.Return, seed);
    const std::string body = answer.SaveTo(TVynRpcFormat::rfBinary);
    // Cut at every byte: always an error (a copy of exactly the cut bytes, so that the
    // address sanitizer sees any read past them).
    for (size_t n = 0; n < body.size(); ++n) {
        const std::string cut = body.substr(0, n);
        userslib::TRpcUsersGetUserInfo call;
        EXPECT_THROW(call.LoadFrom(TVynRpcFormat::rfBinary, cut), AdrelonError) << n;
    }
    // Four bytes 0xFF at every offset: loads or fails with the program's own error.
    int failures = 0;
    for (size_t at = 0; at + 4 <= body.size(); ++at) {
        std::string hostile = body;
        hostile.replace(at, 4, "\xff\xff\xff\xff");
        userslib::TRpcUsersGetUserInfo call;
        try {
            EXPECT_LE(call.LoadFrom(TVynRpcFormat::rfBinary, hostile), hostile.size());
        } catch (const AdrelonError&) {
            ++failures;
        }
    }
    EXPECT_GT(failures, 0);
    // A group list whose count claims 0xFFFFFFFF groups holds what the body holds.
    groupslib::TRpcGroupsGetList groups;
    EXPECT_EQ(groups.LoadFrom(TVynRpcFormat::rfBinary, FromHex("04 00 00 00 ff ff ff ff")), 8u);
    EXPECT_EQ(groups.Return->Count(), 0);
}

namespace {

std::vector<std::string> RunGwsimCheck(const std::string& input) {
    return adrelon::testing::SplitLines(adrelon::testing::RunPythonScript(
        std::string(ADRELON_TEST_DATA_DIR) + "/gwsim_binary_check.py", input, {ADRELON_SOURCE_DIR}));
}

} // namespace

// Calls: our body, decoded by the simulator, written back by it as JSON (read by our JSON
// loader) and as binary (compared byte for byte). Results: our JSON of the result, read by
// the simulator and written as the RPCP body it sends, which our binary loader reads.
TEST(BinaryApi, NineServerMethodsAgainstTheSimulatorsCodec) {
    struct Method {
        const RpcClassInfo* cls;
        std::unique_ptr<TVynRpcParameters> call;
        std::unique_ptr<TVynRpcParameters> answer; // none for calls without a result
        std::string request;
    };
    std::vector<Method> methods;
    std::string input;
    int seed = 1;
    for (const RpcClassInfo* cls : apitest::CallClasses()) {
        Method m{cls, cls->createParameters(pfCall), nullptr, {}};
        apitest::FillRecord(*m.call, seed, NotReturn);
        m.request = m.call->SaveTo(TVynRpcFormat::rfBinary);
        input += std::string("request\t") + cls->method + "\t" + ToHex(m.request, "") + "\n";
        if (m.call->ReturnField()) {
            m.answer = FilledAnswer(*cls, seed);
            input += std::string("result\t") + cls->method + "\t" + m.answer->SaveTo(TVynRpcFormat::rfJsonRpc) + "\n";
        }
        methods.push_back(std::move(m));
    }
    const std::vector<std::string> output = RunGwsimCheck(input);
    size_t line = 0;
    for (const Method& m : methods) {
        SCOPED_TRACE(m.cls->name);
        ASSERT_LT(line, output.size());
        const std::string& decoded = output[line++];
        const size_t tab = decoded.find('\t');
        ASSERT_NE(tab, std::string::npos) << decoded;
        EXPECT_EQ(decoded.substr(tab + 1), ToHex(m.request, ""));
        std::unique_ptr<TVynRpcParameters> event = m.cls->createParameters(pfEvent);
        event->LoadFrom(TVynRpcFormat::rfJsonRpc, decoded.substr(0, tab));
        std::unique_ptr<TVynRpcParameters> expected = WireCopy(*m.call, m.cls->createParameters(pfEvent));
        for (const RpcField& f : m.cls->fields) {
            if (!IsReturn(*m.call, f)) {
                EXPECT_TRUE(apitest::SameField(*expected, *event, f)) << f.name;
            }
        }
        if (!m.answer) continue;
        ASSERT_LT(line, output.size());
        const std::string body = FromHex(output[line++]);
        std::unique_ptr<TVynRpcParameters> caller = m.cls->createParameters(pfCall);
        EXPECT_EQ(caller->LoadFrom(TVynRpcFormat::rfBinary, body), body.size());
        std::unique_ptr<TVynRpcParameters> expectedAnswer = WireCopy(*m.answer, m.cls->createParameters(pfEvent));
        EXPECT_TRUE(apitest::SameField(*expectedAnswer, *caller, *caller->ReturnField()))
            << "sent:   " << expectedAnswer->SaveTo(TVynRpcFormat::rfJsonRpc)
            << "\nloaded: " << caller->SaveTo(TVynRpcFormat::rfJsonRpc);
    }
    EXPECT_EQ(line, output.size());
}
