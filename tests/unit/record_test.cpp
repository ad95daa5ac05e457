// The layout check that every record's field list passes at compile time,
// here fed the layouts it must refuse.
#include "door/core/record.h"

#include <gtest/gtest.h>

#include <vector>

namespace quelm {
namespace {

using record::FirstBadField;
using record::kSoundLayout;

TEST(RecordLayoutTest, FindsTheFirstFieldThatBreaksTheLayout) {
  struct Case {
    const char* what;
    // A text of at most 5 characters takes six bytes, its length byte included: B at 2 ends at 8,
    // just where C may begin. In the array cases seven elements set 5 apart overlap, and seven set
    // 6 apart need 42 bytes, one more than the record's 41.
    std::vector<record::Field> fields;
    size_t record_size;
    // Index of the first refused field, counted from 0, or kSoundLayout. A 4-byte field at 6 ends
    // at 10, so a 9-byte record refuses it as field 1.
    size_t bad_field;
  };
  const Case cases[] = {
      {"fields end to end, the last one at the end",
       {record::U16Field{"A", 0}, record::TextField{"B", 2, 5}, record::U8Field{"C", 8}},
       9,
       kSoundLayout},
      {"a gap between fields is carried, not an error",
       {record::U8Field{"A", 0}, record::U32Field{"B", 10}},
       14,
       kSoundLayout},
      {"a text's length byte overlaps the field before",
       {record::U16Field{"A", 0}, record::TextField{"B", 1, 5}},
       20,
       1},
      {"out of order", {record::U8Field{"A", 4}, record::U8Field{"B", 2}}, 20, 1},
      {"the same field twice", {record::U8Field{"A", 4}, record::U8Field{"A", 4}}, 20, 1},
      {"one byte past the record", {record::U8Field{"A", 0}, record::S32Field{"B", 6}}, 9, 1},
      {"elements closer than their width", {record::TextField{"A", 0, 5, 7, 5}}, 100, 0},
      {"the last element past the record", {record::TextField{"A", 0, 5, 7, 6}}, 41, 0},
      {"raw bytes of no width", {record::BytesField{"A", 0, 0}}, 10, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstBadField(c.fields, c.record_size), c.bad_field) << c.what;
  }
}

}  // namespace
}  // namespace quelm
