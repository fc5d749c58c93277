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
