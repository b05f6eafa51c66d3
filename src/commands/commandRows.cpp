#include "commands/commandRows.h"

#include "commands/commandsCore.h"
#include "commands/commandsField.h"
#include "commands/commandsIndex.h"
#include "commands/commandsNavigate.h"
#include "commands/commandsRelation.h"
#include "commands/commandsSearch.h"
#include "commands/commandsTable.h"
#include "commands/commandsText.h"
#include "commands/commandsWrite.h"

namespace {

using enum commandRun;

// Ordered by code. A code missing here answers the banner. A command family
// includes its header above and adds its rows here.
constexpr commandRow rows[] = {
    {0, cmdVersion, beforeEngine},
    {1, cmdStart, quiet},
    {2, cmdShutdown, quiet},
    {3, cmdOpenTable, publishing},
    {4, cmdCloseTable, publishing},
    {5, cmdSelectTable, publishing},
    {6, cmdCloseAll, publishing},
    {7, cmdOpenIndex, publishing},
    {8, cmdCloseIndex, publishing},
    {9, cmdSelectTag, publishing},
    {10, cmdGoRecord, publishing},
    {11, cmdTop, publishing},
    {12, cmdBottom, publishing},
    {13, cmdSeek, publishing},
    {14, cmdSkip, publishing},
    {15, cmdDeleteRange, publishing},
    {16, cmdRecallRange, publishing},
    {17, cmdZapRange, publishing},
    {18, cmdPack, publishing},
    {19, cmdRecordCount, publishing},
    {20, cmdIsDeleted, publishing},
    {21, cmdRecordNumber, publishing},
    {22, cmdSumField, publishing},
    {23, cmdReserved23, quiet},
    {24, cmdReadMemo, publishing},
    {25, cmdWriteMemo, publishing},
    {26, cmdReadField, publishing},
    {27, cmdReadFieldByNumber, publishing},
    {28, cmdReadRecord, publishing},
    {29, cmdDescribeFields, publishing},
    {30, cmdWriteRecord, publishing},
    {31, cmdCreateIndex, publishing},
    {32, cmdReindexIndex, publishing},
    {33, cmdCreateTable, publishing},
    {34, cmdCheckIndexes, publishing},
    {35, cmdLocate, publishing},
    {36, cmdCurrentTable, publishing},
    {38, cmdScramble, publishing},
    {39, cmdUnscramble, publishing},
    {40, cmdSearchMemo, publishing},
    {41, cmdConvertLineEnds, publishing},
    {42, cmdPlatform, beforeEngine},
    {43, cmdTestOpen, publishing},
    {48, cmdTranslate, publishing},
    {49, cmdUpperCase, publishing},
    {50, cmdLowerCase, publishing},
    {52, cmdReindexTable, publishing},
    {53, cmdCreateTableWithIndex, publishing},
    {70, cmdSetShareMode, publishing},
    {71, cmdLockRecord, publishing},
    {72, cmdLockTable, publishing},
    {73, cmdUnlock, publishing},
    {74, cmdRequery, publishing},
    {90, cmdRelationStart, publishing},
    {91, cmdRelationEnd, publishing},
    {92, cmdSelectRelation, publishing},
    {93, cmdRelateSingle, publishing},
    {94, cmdRelateMultiple, publishing},
    {95, cmdRelationQuery, publishing},
    {96, cmdCountRecords, publishing},
    {97, cmdColumnsToGlobals, publishing},
    {98, cmdPadLines, publishing},
    {99, cmdJoinLines, publishing},
    {100, cmdRepeatText, publishing},
    {201, cmdGetGlobal, quiet},
    {202, cmdSetGlobal, quiet},
};

constexpr bool ascendingCodes() {
  for (size_t i = 1; i < sizeof rows / sizeof rows[0]; i++)
    if (rows[i - 1].code >= rows[i].code) return false;
  return true;
}
static_assert(ascendingCodes(), "command codes are listed once each, in ascending order");

}  // namespace

const commandRow* commandFind(int64_t code) {
  for (const commandRow& row : rows)
    if (row.code == code) return &row;
  return nullptr;
}

const commandRow* commandRows(int& count) {
  count = static_cast<int>(sizeof rows / sizeof rows[0]);
  return rows;
}
