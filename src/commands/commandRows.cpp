/*
 * Ties each command code to the function that serves it and to the way it is run, in one constant
 * table. commandFind turns the number of a call into its row, and commandRows hands out the table
 * as a whole. Both return pointers into the same static array, so nothing is allocated or freed
 * and a row stays valid as long as the program runs. The order of the rows is checked during
 * compilation, so a repeated or misplaced code stops the build.
 */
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
using enum commandCode;

// Ordered by code. A code missing here answers the banner. A command family
// names its codes in commandCode, includes its header above and adds its
// rows here.
constexpr commandRow rows[] = {
    {version, cmdVersion, beforeEngine},
    {start, cmdStart, quiet},
    {shutdown, cmdShutdown, quiet},
    {openTable, cmdOpenTable, publishing},
    {closeTable, cmdCloseTable, publishing},
    {selectTable, cmdSelectTable, publishing},
    {closeAll, cmdCloseAll, publishing},
    {openIndex, cmdOpenIndex, publishing},
    {closeIndex, cmdCloseIndex, publishing},
    {selectTag, cmdSelectTag, publishing},
    {goRecord, cmdGoRecord, publishing},
    {top, cmdTop, publishing},
    {bottom, cmdBottom, publishing},
    {seek, cmdSeek, publishing},
    {skip, cmdSkip, publishing},
    {deleteRange, cmdDeleteRange, publishing},
    {recallRange, cmdRecallRange, publishing},
    {zapRange, cmdZapRange, publishing},
    {pack, cmdPack, publishing},
    {recordCount, cmdRecordCount, publishing},
    {isDeleted, cmdIsDeleted, publishing},
    {recordNumber, cmdRecordNumber, publishing},
    {sumField, cmdSumField, publishing},
    {reserved23, cmdReserved23, quiet},
    {readMemo, cmdReadMemo, publishing},
    {writeMemo, cmdWriteMemo, publishing},
    {readField, cmdReadField, publishing},
    {readFieldByNumber, cmdReadFieldByNumber, publishing},
    {readRecord, cmdReadRecord, publishing},
    {describeFields, cmdDescribeFields, publishing},
    {writeRecord, cmdWriteRecord, publishing},
    {createIndex, cmdCreateIndex, publishing},
    {reindexIndex, cmdReindexIndex, publishing},
    {createTable, cmdCreateTable, publishing},
    {checkIndexes, cmdCheckIndexes, publishing},
    {locate, cmdLocate, publishing},
    {currentTable, cmdCurrentTable, publishing},
    {scramble, cmdScramble, publishing},
    {unscramble, cmdUnscramble, publishing},
    {searchMemo, cmdSearchMemo, publishing},
    {convertLineEnds, cmdConvertLineEnds, publishing},
    {platform, cmdPlatform, beforeEngine},
    {testOpen, cmdTestOpen, publishing},
    {translate, cmdTranslate, publishing},
    {upperCase, cmdUpperCase, publishing},
    {lowerCase, cmdLowerCase, publishing},
    {reindexTable, cmdReindexTable, publishing},
    {createTableWithIndex, cmdCreateTableWithIndex, publishing},
    {setShareMode, cmdSetShareMode, publishing},
    {lockRecord, cmdLockRecord, publishing},
    {lockTable, cmdLockTable, publishing},
    {unlock, cmdUnlock, publishing},
    {requery, cmdRequery, publishing},
    {relationStart, cmdRelationStart, publishing},
    {relationEnd, cmdRelationEnd, publishing},
    {selectRelation, cmdSelectRelation, publishing},
    {relateSingle, cmdRelateSingle, publishing},
    {relateMultiple, cmdRelateMultiple, publishing},
    {relationQuery, cmdRelationQuery, publishing},
    {countRecords, cmdCountRecords, publishing},
    {columnsToGlobals, cmdColumnsToGlobals, publishing},
    {padLines, cmdPadLines, publishing},
    {joinLines, cmdJoinLines, publishing},
    {repeatText, cmdRepeatText, publishing},
    {getGlobal, cmdGetGlobal, quiet},
    {setGlobal, cmdSetGlobal, quiet},
};

// Compares each row with the one before it, which proves order and uniqueness together: 36
// followed by 38 passes, since gaps are allowed, while 38 followed by 38 or by 36 fails.
constexpr bool ascendingCodes() {
  for (size_t i = 1; i < sizeof rows / sizeof rows[0]; i++)
    if (rows[i - 1].code >= rows[i].code) return false;
  return true;
}
static_assert(ascendingCodes(), "command codes are listed once each, in ascending order");

}  // namespace

// Widens each row's code to 64 bits instead of narrowing the argument, so a huge number cannot
// wrap round to a command: 4294967299 (2^32 + 3) finds nothing rather than openTable. The search
// is linear and does not depend on the order of the rows.
const commandRow* commandFind(int64_t code) {
  for (const commandRow& row : rows)
    if (static_cast<int64_t>(row.code) == code) return &row;
  // Reached by the gaps in the numbering, such as 37 or 44 to 47, and by negative numbers.
  return nullptr;
}

const commandRow* commandRows(int& count) {
  // Derived from the array itself, so a new row is counted without another edit.
  count = static_cast<int>(sizeof rows / sizeof rows[0]);
  return rows;
}
