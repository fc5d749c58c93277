// Texts the converter shows, as Shift-JIS bytes; the text itself is in the comment beside each.
#pragma once

// caption of every error box: エラー
static const char STR_CAPTION_ERROR[] = "\x83\x47\x83\x89\x81\x5b";
// an entry of a desktop archive could not be read; "KOVRAX", archive number: %s%02d.WBP を処理中にエラーが発生しました.
static const char STR_ARCHIVE_READ_FAILED[] = "%s%02d.WBP \x82\xf0\x8f\x88\x97\x9d\x92\x86\x82\xc9\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
// a packed resource could not be decoded; entry name: %s を展開中にエラーが発生しました.
static const char STR_UNPACK_FAILED[] = "%s \x82\xf0\x93\x57\x8a\x4a\x92\x86\x82\xc9\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
// a sound record could not be converted; entry name: %s のPCM変換に失敗しました.
static const char STR_PCM_FAILED[] = "%s \x82\xccPCM\x95\xcf\x8a\xb7\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";

// Messages of the wave converter (plain ASCII).
static const char STR_WAVE_NO_FMT[] = "wavecnv : Cannot found fmt tag";
static const char STR_WAVE_NO_DATA[] = "wavecnv : Cannot found data tag";
static const char STR_WAVE_NO_MEMORY[] = "wavecnv : Cannot alloc out buffer";

// ---- Texts of the output passes (image, music, bank and font passes) -----------------------
// status line while an entry is handled; "KOVRAX", archive number, entry: %s%02d.WBP / %s を処理しています.
static const char STR_PROCESSING_ENTRY[] = "%s%02d.WBP / %s \x82\xf0\x8f\x88\x97\x9d\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7.";
// a picture could not be halved; entry name: %s を縮小中にエラーが発生しました.
static const char STR_HALVE_FAILED[] = "%s \x82\xf0\x8f\x6b\x8f\xac\x92\x86\x82\xc9\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
// a picture could not be reduced to 16-bit colour; entry name: %s を減色中にエラーが発生しました.
static const char STR_REDUCE_FAILED[] = "%s \x82\xf0\x8c\xb8\x90\x46\x92\x86\x82\xc9\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
// an output file could not be created; file name: ファイル %s の作成に失敗しました.
static const char STR_FILE_CREATE_FAILED[] = "\x83\x74\x83\x40\x83\x43\x83\x8b %s \x82\xcc\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
// no memory for the sound-effect bank's index: SEデータの作成に失敗しました.
static const char STR_SE_BANK_FAILED[] = "SE\x83\x66\x81\x5b\x83\x5e\x82\xcc\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
// no memory for the voice bank's index: Voiceデータの作成に失敗しました.
static const char STR_VOICE_BANK_FAILED[] = "Voice\x83\x66\x81\x5b\x83\x5e\x82\xcc\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
// the font file could not be created: フォントデータの作成に失敗しました.
static const char STR_FONT_FAILED[] = "\x83\x74\x83\x48\x83\x93\x83\x67\x83\x66\x81\x5b\x83\x5e\x82\xcc\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
// status line of the font pass: フォントデータを作成しています.
static const char STR_FONT_MAKING[] = "\x83\x74\x83\x48\x83\x93\x83\x67\x83\x66\x81\x5b\x83\x5e\x82\xf0\x8d\xec\x90\xac\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7.";
// the encoder refused to set up for a sound; entry name: %s のMP3変換に失敗しました.
static const char STR_MP3_FAILED[] = "%s \x82\xccMP3\x95\xcf\x8a\xb7\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
// an entry name that would leave the output folder; entry name: %s は出力ファイル名に使えません.
static const char STR_UNSAFE_NAME[] = "%s \x82\xcd\x8f\x6f\x97\xcd\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc\x82\xc9\x8e\x67\x82\xa6\x82\xdc\x82\xb9\x82\xf1.";
// an entry could not be written to the output; entry name: %s の書き込みに失敗しました.
static const char STR_WRITE_FAILED[] = "%s \x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
