#pragma once
// How the window words what the transfer manager reports: the state column of a row, the
// box of a download that ended alone, and the one box of a whole selection.

#include "ground/gbk_text.h"
#include "transfers/transfer_view.h"

#include <cstddef>
#include <vector>

// The "状态" column: "下载中", "暂停中", "等待中", what holds a download, or "别处下载中"
// for one another program runs.
Text state_text(const TransferView& view);

// A few words for a problem, fit for the narrow state column ("失败(7)", "连不上 aria2").
Text problem_text(const TransferProblem& problem);

// The whole reason, for a box or the state cell's tooltip ("下载失败，代码 7", with what the
// service, the daemon or the file system said).
Text problem_reason(const TransferProblem& problem);

// The name the row shows: what the backend writes, else the name it was added under.
Text shown_name(const TransferView& view);

// The box of a download that ended by itself (not as part of a selection): " 下载完成",
// the failure message with its code, or what holds it.
Text ended_text(const TransferView& view);

// One selection's box once its last file has ended: all finished, or how many finished and
// which failed (the first twenty, then how many more).
Text selection_report_text(std::size_t files, std::size_t finished, const std::vector<TransferView>& failed);
