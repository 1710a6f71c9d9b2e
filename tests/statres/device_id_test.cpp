// The IEEE 1284 device ID: maker, command sets, model and description into both records.
#include "statres_test_support.h"

#include <string>

namespace statres_test {
namespace {

std::vector<BYTE> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(StatresTest, DeviceIdOfTheModel) {
  FilledRecord filled;
  const auto id = bytes_of("MFG:OKAVA;CMD:Z00,ZPS;MDL:Quelm_C710;CLS:PRINTER;");
  ASSERT_TRUE(vig_.device_id_ex(&filled.record, id.data(), static_cast<int>(id.size())));
  const auto& r = filled.record;
  EXPECT_EQ(r.kind, 402u);
  EXPECT_EQ(r.size, 112u);
  EXPECT_EQ(key_text(r.maker_name), "OKAVA");
  EXPECT_EQ(key_text(r.model_name), "Quelm_C710");
  EXPECT_EQ(r.model_code, 111);
  EXPECT_EQ(r.command_set_count, 2u);
  EXPECT_EQ(list_fields(r.command_set_first, 1), (std::vector<std::vector<WORD>>{{1}, {2}}));

  PRNINFO flat{};
  ASSERT_TRUE(vig_.device_id(&flat, id.data(), static_cast<int>(id.size())));
  EXPECT_STREQ(flat.model_name, "Quelm_C710");
  EXPECT_STREQ(flat.maker_name, "OKAVA");
  EXPECT_EQ(flat.model_code, 111);
  EXPECT_EQ(flat.command_set_count, 2u);
  EXPECT_EQ(flat.command_sets[0], 1u);
  EXPECT_EQ(flat.command_sets[1], 2u);
  EXPECT_EQ(flat.memory, 0u);  // only the model part is copied
}

struct IdCase {
  const char* name;
  std::string id;
  BYTE model_code;
  std::string model;
  std::string description;
};

class DeviceIds : public StatresTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(DeviceIds, ModelAndDescription) {
  FilledRecord filled;
  const auto id = bytes_of(GetParam().id);
  ASSERT_TRUE(vig_.device_id_ex(&filled.record, id.data(), static_cast<int>(id.size())));
  EXPECT_EQ(filled.record.model_code, GetParam().model_code);
  EXPECT_EQ(key_text(filled.record.model_name), GetParam().model);
  EXPECT_EQ(key_text(filled.record.description), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DeviceIds,
    ::testing::Values(
        IdCase{"OtherModel", "MDL:Quelm_C711;", 255, "Quelm_C711", "<none>"},
        IdCase{"DescriptionDecidesLast", "MDL:Other;DES:Quelm_C710;", 111, "Other", "Quelm_C710"},
        IdCase{"UnknownKeysChangeNothing", "XYZ:Quelm_C710;ABC:;", 0, "<none>", "<none>"},
        // A field cut short by the end of the ID is not read; nothing is read past the length.
        IdCase{"CutShortField", "MDL:Quelm_C710", 0, "<none>", "<none>"},
        // A field longer than 255 characters is passed over whole.
        IdCase{"OverlongField", "DES:" + std::string(300, 'x') + ";MDL:Quelm_C710;", 111, "Quelm_C710", "<none>"},
        IdCase{"EmptyValue", "MDL:;", 255, "", "<none>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatresTest, DeviceIdCommandSetsAreRebuilt) {
  FilledRecord filled;
  const auto first = bytes_of("CMD:Z00,ZPS,GL2;");
  ASSERT_TRUE(vig_.device_id_ex(&filled.record, first.data(), static_cast<int>(first.size())));
  const auto second = bytes_of("CMD:ZWC,LONGNAME1;MFG:A;MFG:B;");
  ASSERT_TRUE(vig_.device_id_ex(&filled.record, second.data(), static_cast<int>(second.size())));
  EXPECT_EQ(filled.record.command_set_count, 2u);
  EXPECT_EQ(list_fields(filled.record.command_set_first, 1), (std::vector<std::vector<WORD>>{{14}, {0}}));
  EXPECT_EQ(key_text(filled.record.maker_name), "B");
}

// A monitor reads the same ID again and again: texts and command sets read again hold exactly
// the new values, whether shorter or longer than the old, as freshly made ones would.
TEST_F(StatresTest, DeviceIdReadAgainHoldsOnlyTheNewValues) {
  FilledRecord filled;
  auto& r = filled.record;
  const auto parse = [&](const std::string& text) {
    const auto id = bytes_of(text);
    ASSERT_TRUE(vig_.device_id_ex(&r, id.data(), static_cast<int>(id.size())));
  };
  parse("MFG:A LONGER MAKER;DES:Quelm_C710;CMD:ZPS,GL2;");
  // Bytes another writer left in the command-set nodes beyond the id.
  for (DWORD key = r.command_set_first; key != 0; key = node_next(key)) {
    auto* node = static_cast<BYTE*>(winplat::pointer_of_key(key, node_size_command_set));
    ASSERT_NE(node, nullptr);
    std::memset(node + 10, 0xAB, node_size_command_set - 10);
  }
  parse("MFG:AB;DES:Other;CMD:Z00,ZTF;");
  EXPECT_EQ(key_text(r.maker_name), "AB");
  EXPECT_EQ(key_text(r.description), "Other");
  EXPECT_EQ(r.model_code, 255);
  EXPECT_EQ(list_fields(r.command_set_first, 10), (std::vector<std::vector<WORD>>{{1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                                                   {13, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
  parse("MFG:A MAKER NAME LONGER THAN BOTH;DES:Quelm_C710;");
  EXPECT_EQ(key_text(r.maker_name), "A MAKER NAME LONGER THAN BOTH");
  EXPECT_EQ(r.model_code, 111);
}

TEST_F(StatresTest, DeviceIdLengthBoundsTheParse) {
  FilledRecord filled;
  const auto id = bytes_of("MFG:OKAVA;MDL:Quelm_C710;");
  ASSERT_TRUE(vig_.device_id_ex(&filled.record, id.data(), 10));  // the maker field only
  EXPECT_EQ(key_text(filled.record.maker_name), "OKAVA");
  EXPECT_EQ(filled.record.model_name, 0u);
  EXPECT_TRUE(vig_.device_id_ex(&filled.record, nullptr, 50));
  EXPECT_FALSE(vig_.device_id_ex(nullptr, id.data(), 10));
}

}  // namespace
}  // namespace statres_test
