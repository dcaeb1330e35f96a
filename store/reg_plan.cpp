// Plans: an import's or a removal's, made by the model; the undo keys that put the state
// before back.
#include "store/reg_tree.h"

#include "store/reg_file.h"
#include "store/reg_model.h"

namespace store {

using namespace tree;

Plan PlanImport(const std::vector<regfile::Key>& keys, const Roots& roots, bool prune, bool forWriting) {
  return PlanImport(std::vector<regfile::Key>(keys), roots, prune, forWriting);
}

Plan PlanImport(std::vector<regfile::Key>&& keys, const Roots& roots, bool prune, bool forWriting) {
  Plan plan;
  plan.roots = roots;
  plan.writes = std::move(keys);
  try {
    ModelImport(plan, prune, forWriting);
  } catch (ERegistryException& e) {
    // Made for writing, a plan that cannot be made stops the import before its first write.
    if (forWriting) e.EndWith(Outcome::NothingWritten);
    throw;
  }
  return plan;
}

Plan PlanRemoval(Scope scope, HKEY root, const std::vector<std::wstring>& keyNames) {
  Roots roots;
  (scope == Scope::User ? roots.user : roots.machine) = root;
  std::vector<CommandRef> commands;
  for (const std::wstring& name : keyNames) commands.push_back({scope, name});
  return PlanRemoval(commands, roots);
}

Plan PlanRemoval(const std::vector<CommandRef>& commands, const Roots& roots) {
  std::vector<regfile::Key> keys;
  for (const CommandRef& c : commands) {
    regfile::Key k;
    k.path = U(ListPathOf(c.scope) + L'\\' + c.keyName);
    k.deleted = true;
    keys.push_back(std::move(k));
  }
  return PlanImport(std::move(keys), roots, false);
}

namespace {

// Each key of the undo file in turn, to emit; the state before's own keys, not copies.
template <class Emit>
void ForEachUndoKey(const Plan& plan, Emit&& emit) {
  for (const CommandState& st : plan.before) {
    if (!st.changed) continue;
    if (st.keyName.empty()) {
      // App Paths itself is never deleted: its values are put back one by one.
      const regfile::Key& was = st.keys.front();
      regfile::Key k{was.path, false, {}, 0};
      for (const Change& c : plan.changes) {
        if (c.scope != st.scope || c.key != was.path) continue;
        if (c.op == Change::Op::AddValue) k.values.push_back(regfile::Value{c.value, true, 0, {}, 0});
        else if (c.op == Change::Op::ChangeValue || c.op == Change::Op::RemoveValue) k.values.push_back(*c.before);
      }
      emit(k);
      continue;
    }
    regfile::Key gone;
    gone.path = U(ListPathOf(st.scope) + L'\\' + st.keyName);
    gone.deleted = true;
    emit(gone);
    for (const regfile::Key& k : st.keys) emit(k);
  }
}

}  // namespace

std::vector<regfile::Key> UndoKeys(const Plan& plan) {
  std::vector<regfile::Key> undo;
  ForEachUndoKey(plan, [&](const regfile::Key& k) { undo.push_back(k); });
  return undo;
}

void WriteUndoFile(const std::wstring& path, const Plan& plan) {
  RegFileWriter file(path);
  ForEachUndoKey(plan, [&](const regfile::Key& k) { file.Add(k); });
  file.Commit();
}

}  // namespace store
