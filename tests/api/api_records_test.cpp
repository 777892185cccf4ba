// The API records: their shape, the exact JSON-RPC calls the program sends, and reading
// the server's answers.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "api/rpc_apiclasses.h"
#include "api/rpc_groupslib_types.h"
#include "api/rpc_infolib_types.h"
#include "api/rpc_itemslib_types.h"
#include "api/rpc_userfieldslib_types.h"
#include "api/rpc_userslib_types.h"
#include "rpc/json_encoding.h"

using namespace adrelon::api;
using adrelon::rpc::TVynRpcFormat;
using adrelon::rpc::TVynRpcJsonRequest;

namespace {

// Wraps the parameters' JSON in the full request envelope with the class's method name, the exact
// text that goes on the wire.
template <class Params> std::string CallText(const Params& params) {
    return TVynRpcJsonRequest::Build(Params::MethodName, params.SaveTo(TVynRpcFormat::rfJsonRpc));
}

} // namespace

TEST(ApiRecords, ClassesAreDistinctAndFieldOrderIsTheWireOrder) {
    // Every class once; only the two TRpcUserFieldList classes share a name.
    std::set<const adrelon::rpc::RpcClassInfo*> classes(ApiRecordClasses().begin(), ApiRecordClasses().end());
    std::set<std::string> names;
    for (const adrelon::rpc::RpcClassInfo* cls : ApiRecordClasses()) names.insert(cls->name);
    EXPECT_EQ(classes.size(), ApiRecordClasses().size());
    // There is one name fewer than classes, so exactly one pair of classes shares a name.
    EXPECT_EQ(names.size() + 1, ApiRecordClasses().size());

    const auto item = itemslib::TRpcDetailedItem::StaticClass().fields;
    // The field indexes pin the declaration order, which is the order fields are written to JSON.
    ASSERT_EQ(item.size(), 54u);
    EXPECT_STREQ(item[27].name, "Flags");
    EXPECT_EQ(item[27].kind, adrelon::rpc::RpcKind::Set);
    EXPECT_STREQ(item[46].name, "Properties");
    EXPECT_STREQ(item[53].name, "ExcludesAi");
    EXPECT_EQ(infolib::TRpcServerInfo::StaticClass().fields.size(), 38u);
    EXPECT_EQ(userfieldslib::TRpcUserField::StaticClass().fields.size(), 21u);
    EXPECT_EQ(groupslib::TRpcGroup::StaticClass().fields.size(), 19u);
    EXPECT_EQ(userslib::TRpcUserInfo::StaticClass().fields.size(), 15u);
    EXPECT_EQ(TRpcUserFieldItem::StaticClass().fields.size(), 13u);
    // The two lists of the same name hold different elements.
    EXPECT_EQ(userfieldslib::TRpcUserFieldList().ItemClass(), &userfieldslib::TRpcUserField::StaticClass());
    EXPECT_EQ(TRpcUserFieldList().ItemClass(), &TRpcUserFieldItem::StaticClass());
}

// A new item already holds every nested record and an empty list for each list. It saves to empty
// text because nothing in it differs from the defaults.
TEST(ApiRecords, NewItemHoldsAllItsNestedRecordsAndLists) {
    itemslib::TRpcDetailedItem item;
    ASSERT_TRUE(item.Properties);
    ASSERT_TRUE(item.Properties->Contact);
    ASSERT_TRUE(item.Properties->Files);
    EXPECT_EQ(item.Properties->Contact->ComLinks->Count(), 0);
    EXPECT_EQ(item.UserFields->Count(), 0);
    EXPECT_EQ(item.Protocol->Count(), 0);
    EXPECT_TRUE(item.Properties->Email->EnvelopeTo);
    EXPECT_EQ(item.SaveTo(TVynRpcFormat::rfJsonRpc), "");
}

TEST(ApiRecords, ExactCallTexts) {
    itemslib::TRpcItemsLock lock;
    lock.ID = 17;
    EXPECT_EQ(CallText(lock), R"({"version":"1.1","method":"RpcItems.Lock","params":[17]})");

    userslib::TRpcUsersGetUserInfo userInfo;
    // A call without arguments sends a single null parameter.
    EXPECT_EQ(CallText(userInfo), R"({"version":"1.1","method":"RpcUsers.GetUserInfo","params":[null]})");

    groupslib::TRpcGroupsGetList groups;
    EXPECT_EQ(CallText(groups), R"({"version":"1.1","method":"RpcGroups.GetList","params":[false]})");

    // The expected text below shows only the fields that were set, in field order. ComLinks' Kind
    // is left out because clkEmail is the value it already held, and the trailing false is New's
    // second argument.
    itemslib::TRpcDetailedItem item;
    item.GroupRef = 12;
    item.Kind = itemslib::ikContact;
    item.Priority = itemslib::ipNormal;
    item.Subject = "Müller GmbH";
    auto& entry = item.Protocol->AddNew();
    entry.UserRef = 3;
    entry.Text = "Import";
    auto& key = item.UserFields->AddNew();
    key.Name = "ERP-Key";
    key.Value = "K-1";
    auto& contact = *item.Properties->Contact;
    contact.Lastname = "Müller";
    contact.Company = "Müller GmbH";
    auto& mail = contact.ComLinks->AddNew();
    mail.Kind = itemslib::clkEmail;
    mail.Category = itemslib::clcBusiness;
    mail.Preferred = true;
    mail.Text = "info@example.com";
    itemslib::TRpcItemsNew create;
    // The item stays with the test; Put below borrows the same item again.
    create.Item.Borrow(&item);
    EXPECT_EQ(CallText(create),
              R"({"version":"1.1","method":"RpcItems.New","params":[{"GroupRef":12,"Kind":8,"Priority":2,)"
              R"("Subject":"Müller GmbH","Protocol":[{"UserRef":3,"Text":"Import"}],"Properties":{"Contact":)"
              R"({"Lastname":"Müller","Company":"Müller GmbH","ComLinks":[{"Category":1,"Preferred":true,)"
              R"("Text":"info@example.com"}]}},"UserFields":[{"Name":"ERP-Key","Value":"K-1"}]},false]})");

    // The set goes out as one number, one bit per member: 2049 is 2^0 + 2^11. It sits between
    // Priority and Subject, as field 27.
    item.Flags = {itemslib::ifRead, itemslib::ifProtocol};
    itemslib::TRpcItemsPut put;
    put.Item.Borrow(&item);
    EXPECT_NE(CallText(put).find(R"("Priority":2,"Flags":2049,"Subject")"), std::string::npos);

    userfieldslib::TRpcUserField field;
    field.Name = "ERP-Key";
    field.Description = "Schlüssel";
    field.Visible = ufvYes;
    field.ReadOnly = true;
    field.DataType = ufdtString;
    // {ufkContact} is written as 256, bit 8. DataType ufdtString is left out like any other
    // default value.
    field.Kinds = {userfieldslib::ufkContact};
    field.Order = 5;
    userfieldslib::TRpcUserFieldsNew newField;
    newField.UserField.Borrow(&field);
    EXPECT_EQ(CallText(newField),
              R"({"version":"1.1","method":"RpcUserFields.New","params":[{"Name":"ERP-Key","Description":)"
              R"("Schlüssel","Visible":1,"ReadOnly":true,"Kinds":256,"Order":5}]})");
}

TEST(ApiRecords, ResultsAreLoadedIntoReturnAndHandedToTheCaller) {
    itemslib::TRpcItemsNew create;
    // The JSON-RPC result lands in Return.
    create.LoadFrom(TVynRpcFormat::rfJsonRpc, R"({"version":"1.1","result":5,"error":null})");
    EXPECT_EQ(create.Return, 5);

    std::unique_ptr<groupslib::TRpcGroupList> groups;
    {
        groupslib::TRpcGroupsGetList call;
        call.LoadFrom(TVynRpcFormat::rfJsonRpc,
                      R"({"version":"1.1","result":[{"ID":1,"Name":"Kontakte","WorkSpace":3},)"
                      R"({"ID":2,"ParentRef":1,"Name":"Kunden \u00c4","Future":{"ID":99},"Signatures":)"
                      R"({"ContactSignatureRef":4}}],"error":null})");
        // Detach moves the list out of the call, so it can be used after the call goes out of
        // scope.
        groups = call.Return.Detach();
    }
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->Count(), 2);
    EXPECT_EQ(groups->Items(0).WorkSpace, groupslib::wsShared);
    EXPECT_EQ(groups->Items(1).ID, 2);
    EXPECT_EQ(groups->Items(1).Name, "Kunden Ä");
    EXPECT_EQ(groups->Items(1).Signatures->ContactSignatureRef, 4);

    groupslib::TRpcGroupsGetList bad;
    try {
        // WorkSpace 9 lies outside the bounds 0 to 4, so loading throws AdrelonError with the
        // exact message below; this response also has no error key.
        bad.LoadFrom(TVynRpcFormat::rfJsonRpc, R"({"version":"1.1","result":[{"ID":1,"WorkSpace":9}]})");
        FAIL();
    } catch (const adrelon::common::AdrelonError& e) {
        EXPECT_STREQ(e.what(),
                     "Invalid value for property \"WorkSpace\" in object \"TRpcGroup\": Does not fit bounds 0 - 4, "
                     "value is 9.");
    }

    userfieldslib::TRpcUserFieldsGetList fields;
    fields.LoadFrom(TVynRpcFormat::rfJsonRpc,
                    R"({"version":"1.1","result":[{"ID":1,"Name":"ERP-Key","Kinds":256,"Order":3}]})");
    ASSERT_EQ(fields.Return->Count(), 1);
    // 256 reads back as ufkContact, the same bit the call text used.
    EXPECT_TRUE(fields.Return->Items(0).Kinds.Contains(userfieldslib::ufkContact));
    EXPECT_EQ(fields.Return->Items(0).Order, 3);
}
