// Word saves in the history of acts. Every Enter of the description editor
// that changes a word's lines is an act: the description table's undo log,
// ".tessarin/WORDS", records it in the same batch as the lines, so a kill
// or a power cut keeps the lines and their record both or neither. The
// record holds the bytes the batch found and left in TSDESC.DAT and
// TSDESC.IDX, so undo takes the table back to the very bytes it had.
//
// The log is a file of the store's own layout (store/undo_log.h), bounded
// by it (4 MiB; the newest records are kept). Each record's note:
//   TSWORD 1 <TAB> seq <TAB> when <TAB> word <TAB> lines before <TAB> lines after
// seq numbers the act among the act files of the history.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/table.h"

namespace app {

extern const char* const kWordLogName;  // ".tessarin/WORDS"

// Before the folder's table is opened: the log taken up where it is there,
// so that the open replays the journal's part of it too.
void UseWordLog(store::Table& table);
// Before a word save: the log made where it is missing. False when the
// folder takes none (the save goes on unrecorded); not tried again in the
// run once that failed.
bool PrepareWordLog(store::Table& table);

std::string WordActNote(uint32_t seq, const std::string& when, const std::string& word, int linesBefore,
                        int linesAfter);

struct WordAct {
  uint32_t Seq = 0;
  std::string When, What, UndoText;
  store::UndoRecord Record;
};

// The word acts the log holds, oldest first. False, with `problem`, when
// the log is there but cannot be read whole.
bool ReadWordActs(std::vector<WordAct>& acts, std::string& problem);

// The newest word act's number (0 for none); the log is read again only
// when its length is not the one this run last saw.
uint32_t LastWordSeq();
// After the commit of word act `seq`.
void NoteWordSeq(uint32_t seq);

}  // namespace app
