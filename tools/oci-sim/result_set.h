// Columns and rows of a query result.
#ifndef OCISIM_RESULT_SET_H
#define OCISIM_RESULT_SET_H

#include <cstdint>
#include <string>
#include <vector>

#include "value.h"

namespace ocisim {

struct Column {
    std::string name;
    std::uint16_t type = kVarchar2;  // Oracle type code (ColumnType)
    std::uint16_t size = 0;          // data size as a describe reports it
    std::int16_t precision = 0;
    std::int16_t scale = 0;
    bool nullable = true;
};

// VARCHAR2(size), NUMBER, DATE, ...: a column described as Oracle describes that type.
Column MakeColumn(const std::string& name, std::uint16_t type, std::uint16_t size = 0);

struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

}  // namespace ocisim

#endif
