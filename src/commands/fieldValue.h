// Field values as the commands pass them: the value text of a field, the
// assignment of a text to a field by its reported type, the widest text a
// field reads as, and a numeric field's value for a sum. Text-stored fields
// cross as their stored characters; fields that keep a binary value (I, Y,
// T, B as a double) cross as the text of that value.
#pragma once

#include <string>

struct column4;

// The value text of a field: its stored characters, trailing blanks cut
// for reported type C, leading blanks for N. A binary value reads as: I the
// decimal integer, with its decimals when it has any ("100", "-3", "1.25");
// Y the amount with four decimals ("12.5000"); B the shortest text that
// reads back as the same double ("3.25", "1e+20"); T "CCYYMMDDhh:mm:ss",
// with ".fff" when there are milliseconds, and the empty text for an empty
// date-time; any of them the empty text while its null bit is set. False
// when the engine cannot produce the text.
bool fieldValueText(column4* field, std::string& value);

// Assigns text by the field's reported type: C and D unchanged, L as "T" or
// "F", N as the number read from the first 49 characters; a binary value
// from its value text (I an integer within the field's range and decimals,
// Y a currency text, B a number, T "CCYYMMDDhh:mm:ss" with ".fff" or ":fff"
// optional; blanks around it ignored), an empty text setting the null bit
// of a nullable field and storing 0 or the empty date-time in any other.
// Other types are left alone (0). The engine's result; isValue is false,
// and the field unchanged, when the text is not a value of a binary field.
int assignByType(column4* field, const char* text, bool& isValue);

// The most characters the value text of field can take: its width for a
// text-stored field, else the longest text of its binary value.
int fieldTextWidth(const column4* field);

// True when a sum may take the field: reported type N, or a binary I, Y or B.
bool fieldSummable(const column4* field);

// The value of a binary I, Y or B field as a double; 0 while its null bit
// is set.
double fieldBinaryNumber(column4* field);
