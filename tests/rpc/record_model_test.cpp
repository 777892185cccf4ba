// The generic record operations: construction, ownership by form, assign, clear, compare.

#include <gtest/gtest.h>

#include "tests/rpc/test_records.h"

using namespace rpctest;
using adrelon::rpc::RpcField;

namespace {

// FindField matches names regardless of case (the "subject" lookup below finds "Subject"); a
// missing name throws, so a typo fails the test rather than dereferencing null.
const RpcField& FieldNamed(const adrelon::rpc::TVynRpcItem& item, const char* name) {
    const RpcField* f = item.RpcClass().FindField(name);
    if (!f) throw std::runtime_error(std::string("no field ") + name);
    return *f;
}

// Sets every field of TAllKinds away from its initial value and puts at least one item in each
// array, writing through the Leaf object the constructor already created; the Assign, Clear and
// Equals tests rely on it.
void FillAllKinds(TAllKinds& r) {
    r.Int = -7;
    r.Big = int64_t(1) << 40;
    r.Flag = true;
    r.Colour = clBlue;
    r.Days = {dMon, dWed};
    r.Real = 2.5;
    r.When = 43831.5;
    r.Subject = "Zażółć";
    // The explicit length 2 keeps the leading NUL, which would end a plain literal.
    r.Data = std::string("\0\xff", 2);
    r.Leaf->Number = 3;
    r.Leaf->Text = "leaf";
    r.Numbers->Add(1);
    r.Numbers->Add(-2);
    r.Names->Add("a");
    TLeaf& l = r.Leaves->AddNew();
    l.Number = 9;
}

} // namespace

TEST(RecordModel, NewRecordHoldsInitialValuesAndEmptyObjects) {
    TAllKinds r;
    EXPECT_EQ(r.Int, 0);
    EXPECT_EQ(r.Big, 0);
    EXPECT_FALSE(r.Flag);
    EXPECT_EQ(r.Colour, clRed);
    EXPECT_TRUE(r.Days.Empty());
    EXPECT_EQ(r.Real, 0.0);
    EXPECT_EQ(r.When, 0.0);
    EXPECT_TRUE(r.Subject.empty());
    // Object fields exist and are owned from construction, so a fresh record can be written
    // through at once.
    ASSERT_TRUE(r.Leaf && r.Numbers && r.Names && r.Leaves);
    EXPECT_TRUE(r.Leaf.Owned());
    EXPECT_EQ(r.Leaves->Count(), 0);
    EXPECT_EQ(r.Leaves->ItemClass(), &TLeaf::StaticClass());
    TAllKinds fresh;
    r.Clear();
    EXPECT_TRUE(r.Equals(fresh));
}

TEST(RecordModel, FieldTableInDeclarationOrderWithKindsAndBounds) {
    // The table is in declaration order, so indexes 2, 3, 7 and 9 are Flag, Colour, Subject and
    // Leaf; a boolean has maxValue 1 and the three-value Colour has 2.
    const auto fields = TAllKinds::StaticClass().fields;
    const char* names[] = {"Int",     "Big",  "Flag", "Colour",  "Days",  "Real",  "When",
                           "Subject", "Data", "Leaf", "Numbers", "Names", "Leaves"};
    ASSERT_EQ(fields.size(), std::size(names));
    for (size_t i = 0; i < fields.size(); ++i) EXPECT_STREQ(fields[i].name, names[i]);
    EXPECT_EQ(fields[3].kind, adrelon::rpc::RpcKind::Enumeration);
    EXPECT_EQ(fields[3].maxValue, 2);
    EXPECT_EQ(fields[2].maxValue, 1);
    EXPECT_EQ(&fields[9].declaredClass(), &TLeaf::StaticClass());
    EXPECT_STREQ(TAllKinds::StaticClass().name, "TAllKinds");
    EXPECT_EQ(TAllKinds::StaticClass().FindField("subject"), &fields[7]);
}

TEST(RecordModel, RecordOfItsOwnClassCannotBeCreated) {
    try {
        // The constructor itself throws, so FAIL runs only if the record could be built.
        TSelfish s;
        FAIL() << "created";
    } catch (const adrelon::common::AdrelonError& e) {
        EXPECT_STREQ(e.what(), "\"TSelfish\" recursively uses its own type as published property (not allowed).");
    }
}

TEST(RecordModel, CallFormCreatesOnlyReturnAndBorrowsArguments) {
    TLeaf leaf;
    leaf.Number = 5;
    {
        // In pfCall form only Return is created; argument fields start empty, the caller lends its
        // own objects with Borrow, and Flag counts as outgoing but not incoming.
        TCallWithRecord call(adrelon::rpc::pfCall);
        EXPECT_FALSE(call.Leaf);
        ASSERT_TRUE(call.Return);
        EXPECT_EQ(call.ReturnField(), &FieldNamed(call, "Return"));
        EXPECT_FALSE(call.IsIncoming(FieldNamed(call, "Flag")));
        EXPECT_TRUE(call.IsOutgoing(FieldNamed(call, "Flag")));
        call.Leaf.Borrow(&leaf);
        // Detach hands the return object to the caller as a unique_ptr and leaves the field empty.
        std::unique_ptr<TLeafList> result = call.Return.Detach();
        ASSERT_TRUE(result);
        EXPECT_FALSE(call.Return);
    }
    EXPECT_EQ(leaf.Number, 5); // the borrowed argument survives the parameter record
}

TEST(RecordModel, EventFormCreatesAndOwnsParameters) {
    TCallWithRecord event(adrelon::rpc::pfEvent);
    ASSERT_TRUE(event.Leaf);
    EXPECT_TRUE(event.Leaf.Owned());
    EXPECT_FALSE(event.Return);
    EXPECT_TRUE(event.IsIncoming(FieldNamed(event, "Leaf")));
    EXPECT_FALSE(event.IsIncoming(FieldNamed(event, "Return")));
    EXPECT_TRUE(event.IsOutgoing(FieldNamed(event, "Return")));
    // A bare parameter record has no fields, so it has no return field either.
    adrelon::rpc::TVynRpcParameters plain(adrelon::rpc::pfEvent);
    EXPECT_EQ(plain.ReturnField(), nullptr);
    EXPECT_TRUE(plain.Fields().empty());
}

TEST(RecordModel, AssignCopiesEveryKindIntoIndependentObjects) {
    TAllKinds a, b;
    FillAllKinds(a);
    b.Leaf.Reset(); // an empty target field gets a new object
    b.Assign(a);
    EXPECT_TRUE(b.Equals(a));
    ASSERT_TRUE(b.Leaf);
    // The copy is deep: nested objects and list items are new instances, so changing b's item
    // leaves a's at 9.
    EXPECT_NE(b.Leaf.get(), a.Leaf.get());
    EXPECT_NE(&b.Leaves->Items(0), &a.Leaves->Items(0));
    b.Leaves->Items(0).Number = 10;
    EXPECT_EQ(a.Leaves->Items(0).Number, 9);
    a.Leaf.Reset(); // an empty source field empties the target
    b.Assign(a);
    EXPECT_FALSE(b.Leaf);
}

TEST(RecordModel, AssignIsPositionalAndChecksCountsAndBounds) {
    TLeaf leaf;
    leaf.Number = 4;
    leaf.Text = "x";
    TOtherLeaf other;
    other.Assign(leaf); // same kinds, other names: copied by position
    EXPECT_EQ(other.Count, 4);
    EXPECT_EQ(other.Label, "x");

    TAllKinds all;
    all.Int = 1;
    try {
        // The field counts are compared before any field is copied.
        all.Assign(leaf);
        FAIL();
    } catch (const adrelon::common::AdrelonError& e) {
        EXPECT_STREQ(e.what(), "The property count of the source class does not match.");
    }
    EXPECT_EQ(all.Int, 1); // nothing copied

    TAllKinds src, dst;
    src.Int = 8;
    src.Colour = static_cast<TColour>(7); // out of range
    try {
        // Fields are copied in order, and each bound is checked as its field is reached, so Int at
        // index 0 is already copied when Colour at index 3 throws; the message takes its bounds
        // from maxValue.
        dst.Assign(src);
        FAIL();
    } catch (const adrelon::common::AdrelonError& e) {
        EXPECT_STREQ(
            e.what(),
            "Invalid value for property \"Colour\" in object \"TAllKinds\": Does not fit bounds 0 - 2, value is 7.");
    }
    EXPECT_EQ(dst.Int, 8); // the fields before it were copied
}

TEST(RecordModel, ArrayAssignAndIndexErrors) {
    adrelon::rpc::TVynRpcIntegerArray a, b;
    a.Add(3);
    a.Add(-1);
    b.Add(99);
    // Assign replaces the contents, so the 99 in b is gone and b then equals a.
    b.Assign(a);
    EXPECT_TRUE(b.Equals(a));
    EXPECT_EQ(b.GetAsString(1), "-1");
    EXPECT_THROW(b.Items(2), adrelon::common::AdrelonError);
    EXPECT_THROW(b.Items(-1), adrelon::common::AdrelonError);
    EXPECT_THROW(b.AddAsString("12x"), adrelon::common::ConvertError);
    // AddAsString needs the whole text to be a number in range: a trailing letter and 2^32, beyond
    // any 32-bit value, both throw ConvertError.
    EXPECT_THROW(b.AddAsString("4294967296"), adrelon::common::ConvertError);

    adrelon::rpc::TVynRpcStringArray s;
    s.Add("7");
    adrelon::rpc::TVynRpcIntegerArray fromText;
    // Assigning a string array to an integer array converts each text to a number.
    fromText.Assign(s);
    EXPECT_EQ(fromText.Items(0), 7);

    TLeafList list;
    // A typed list refuses an item of another class, and a plain struct array cannot create an
    // item with AddNew.
    EXPECT_THROW(list.Add(std::make_unique<TOtherLeaf>()), adrelon::common::AdrelonError);
    adrelon::rpc::TVynRpcStructArray untyped;
    EXPECT_THROW(untyped.AddNew(), adrelon::common::AdrelonError);
}

TEST(RecordModel, SetOrdinalChecksEachKind) {
    TAllKinds r;
    struct Case {
        const char* field;
        int64_t value;
        bool ok;
    } cases[] = {
        {"Int", 2147483647, true}, {"Int", 2147483648LL, false}, {"Int", -2147483648LL, true},
        {"Flag", 1, true},         {"Flag", 2, false},           {"Colour", 2, true},
        {"Colour", -1, false},     {"Days", 4294967295LL, true}, {"Days", 4294967296LL, false},
        {"Big", INT64_MIN, true},
    };
    // The bounds are these: Int takes the full signed 32-bit range, Flag 0 or 1, Colour 0 to 2
    // with negatives refused, Days any 32-bit mask up to 4294967295, and Big the whole int64
    // range.
    for (const Case& c : cases) {
        const RpcField& f = FieldNamed(r, c.field);
        if (c.ok) {
            EXPECT_NO_THROW(r.SetOrdinal(f, c.value)) << c.field << " " << c.value;
        } else {
            EXPECT_THROW(r.SetOrdinal(f, c.value), adrelon::common::AdrelonError) << c.field << " " << c.value;
        }
    }
    // GetText on an integer field throws instead of converting the number.
    EXPECT_THROW(r.GetText(FieldNamed(r, "Int")), adrelon::common::AdrelonError);
}

TEST(RecordModel, ClearKeepsOwnedObjectsAndLetsBorrowedOnesGo) {
    TAllKinds r;
    FillAllKinds(r);
    // Clear keeps the owned Leaf object itself and only resets its contents, while a borrowed
    // object is dropped from the field and left unchanged for its owner.
    adrelon::rpc::TVynRpcItem* leaf = r.Leaf.get();
    r.Clear();
    EXPECT_EQ(r.Leaf.get(), leaf);
    EXPECT_TRUE(r.Equals(TAllKinds()));

    TLeaf mine;
    mine.Number = 3;
    TCallWithRecord call;
    call.Leaf.Borrow(&mine);
    call.Clear();
    EXPECT_FALSE(call.Leaf);
    EXPECT_EQ(mine.Number, 3);
}

TEST(RecordModel, EqualsComparesNestedValues) {
    TAllKinds a, b;
    FillAllKinds(a);
    FillAllKinds(b);
    EXPECT_TRUE(a.Equals(b));
    b.Leaves->Items(0).Text = "other";
    EXPECT_FALSE(a.Equals(b));
    TLeaf leaf;
    TOtherLeaf other;
    // Records of different classes are unequal even when, like these two, Assign would copy
    // between them by position.
    EXPECT_FALSE(leaf.Equals(other));
}

TEST(RecordModel, SetsHoldBitMasks) {
    TDays d{dMon, dWed};
    // Each value is one bit: {dMon, dWed} gives 5 = 1 + 4, and removing dMon leaves 4.
    EXPECT_EQ(d.Mask(), 5u);
    EXPECT_TRUE(d.Contains(dWed));
    d.Exclude(dMon);
    EXPECT_EQ(d, TDays::FromMask(4));
}
