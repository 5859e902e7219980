/*
 * Draws the drop tab: the share box, the shelf and the code box side by side, or the received-file
 * overlay in their place. body() keeps a DropPanel as the tab's state and hands it to the boxes
 * with a callback that asks for a rebuild. Handlers hold plain pointers to the shelf and the
 * bridge, which must outlive them, and reach the panel and the tiles' states through weak
 * pointers. A change of the shelf's files or selection goes through syncSend(), which may withdraw
 * a send and have the bridge reset.
 */
#include "files/view/VeyDropView.h"

#include "files/view/DragCard.h"
#include "files/view/ShareLabel.h"
#include "platform/ShareService.h"
#include "ui/ViewHost.h"

#include "base/GlibHandles.h"
#include "base/Text.h"

namespace brim {

using namespace ui;

namespace {

const Color kGreen = Color::rgb(0.2, 0.78, 0.35);
const Color kRed = Color::rgb(1.0, 0.23, 0.19);
const StrokeStyle kDashedEdge{1.5, LineCap::butt, StrokePlacement::inside, {6, 6}};

std::string lastComponent(const std::string& url) {
  if (GCharPtr p{g_filename_from_uri(url.c_str(), nullptr, nullptr)}) return lastPathComponent(p.get());
  return lastPathComponent(url);
}

TextStyle style(double size, int weight, Color color) { return TextStyle{Font::system(size, weight), color}; }

View header() {
  TextStyle s = style(10, Font::bold, Color::white(0.6));
  s.tracking = 1.5;
  return Text("VEYDROP", s);
}

View progressBar(double f) {
  // NaN passes through a clamp unchanged, so a value that is not finite becomes 0 first. 0.25 then
  // fills 20 of the 80 points, and 1.5 fills them all.
  const double done = std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0);
  // The filled part sits in a frame of the full width, aligned to its leading edge, so it grows
  // from there instead of from the middle.
  return ZStack({Capsule(Color::white(0.2)).frame(80, 4),
                 Capsule(Color::white()).frame(80 * done, 4).frame(80, 4, Alignment::leading())},
                Alignment::leading())
      .tag("drop.progress");
}

}  // namespace

std::string VeyDropView::countText(std::size_t files) {
  return files == 1 ? "1 FICHIER" : std::to_string(files) + " FICHIERS";
}

// Tells what a click would share, in the order shareSet() decides it: the selected file comes
// first, even when it is the only one. Three files with none selected give "Tout (3)", and an
// empty shelf gives no line.
std::optional<std::string> VeyDropView::airdropDetail() const {
  if (in_.shelf.items->empty()) return std::nullopt;
  if (in_.shelf.selected->has_value()) return "Sélection";
  if (in_.shelf.items->size() == 1) return "1 fichier";
  return "Tout (" + std::to_string(in_.shelf.items->size()) + ")";
}

void VeyDropView::shareFiles(const std::vector<std::string>& urls) const {
  if (urls.empty() || !in_.share) return;
  in_.share->share(urls, [](bool) {});
}

View VeyDropView::airdropBox() const {
  const bool empty = in_.shelf.items->empty();
  // Needs both a file to share and a service ready to take it; otherwise the box stays in place,
  // faded and disabled.
  const bool usable = !empty && in_.share && in_.share->available();
  const ShareLabel share = ShareLabel::of(in_.share);
  TextStyle title = style(13, Font::semibold, Color::white());
  title.minimumScale = 0.8;  // a device's name is often a little long
  std::vector<View> lines{Text(share.title(), title).tag("drop.airdrop.title")};
  if (auto detail = airdropDetail()) lines.push_back(Text(*detail, style(9.5, Font::regular, Color::white(0.45))).tag("drop.airdrop.detail"));
  View label = VStack({ZStack({Circle(Color::white(0.1)).frame(48, 48), Symbol(share.symbol(), 20, Color::white())
                                                                               .accessibilityLabel(share.symbol())
                                                                               .tag("drop.airdrop.symbol")}),
                       // A device's long name keeps clear of the dashed edge.
                       VStack(std::move(lines), 2).padding(EdgeInsets{0, 8, 0, 8})},
                      10)
                   .frame(100, 140)
                   .background(Stroke(Shape::roundedRect(16), Color::white(0.2), kDashedEdge))
                   .contentShape(Shape::roundedRect(16))
                   .opacity(usable ? 1 : 0.55);
  // The action holds the shelf itself, not a list made now, so it shares what is there at the
  // click.
  FileShelf* shelf = &in_.shelf;
  ShareService* service = in_.share;
  return Button([shelf, service] {
           // Asked again because the shelf may have emptied since this button was built.
           if (service && !shelf->items->empty()) service->share(shelf->shareSet(), [](bool) {});
         },
                [label](const ButtonState&) { return label; })
      .disabled(!usable)
      .tag("drop.airdrop");
}

// ctx_ is set on the copy of the view that body() works with; without it the change still happens,
// only unanimated.
void VeyDropView::animated(const Animation& animation, const std::function<void()>& change) const {
  if (ctx_)
    ctx_->withAnimation(animation, change);
  else
    change();
}

// Serves both the tile and the card under the pointer, so a file without a picture shows the same
// document symbol in both.
View VeyDropView::thumb(const std::optional<Image>& img) {
  if (img) return ImageView(*img, true, ContentMode::fit).tag("drop.thumb");
  return Symbol("doc.fill", 20, Color::white(0.6)).tag("drop.thumb");
}

namespace {

// What a tile keeps of its own while it shows.
struct TileState {
  // None until the shelf hands over the icon or a cached thumbnail.
  std::optional<Image> img;
  bool hover = false;
};

}  // namespace

// Each tile is a component of its own with the file's URL as its id, so its picture and hover mark
// go with the file and not with its place in the row.
View VeyDropView::tile(const std::string& url) const {
  VeyDropView self = *this;
  return Component([self, url](BuildContext& ctx) {
           auto& state = ctx.state<std::shared_ptr<TileState>>("tile", std::make_shared<TileState>());
           // Shared by the handlers below, which run long after this build has returned and still
           // need it to animate or to ask for a rebuild.
           auto host = std::make_shared<BuildContext>(ctx);  // the host outlives the tab's tree
           FileShelf* shelf = &self.in_.shelf;
           const bool isSel = shelf->selected.get() == url;
           const bool lifted = shelf->dragging.get() == url;
           const bool hover = state->hover;
           // The first state that holds wins: a selected tile under the pointer stays at 0.16, and
           // one being dragged fades to 0.02 whatever else is true.
           const double fill = lifted ? 0.02 : isSel ? 0.16 : hover ? 0.09 : 0.05;
           const StrokeStyle ring{1.2, LineCap::butt, StrokePlacement::inside};
           const StrokeStyle dashed{1.2, LineCap::butt, StrokePlacement::inside, {3, 3}};
           // The effects of the lifted look touch the picture only.
           View framed = thumb(state->img).frame(40, 44).padding(4);
           if (lifted) framed = framed.opacity(0.22).scaleEffect(0.8).saturation(0);
           // Both outlines are there in every state and only their opacity changes. While the tile
           // is lifted the solid ring gives way to the dashed one, even on the selected file.
           std::vector<View> layers{RoundedRectangle(9, Color::white(fill)).frame(48, 52), framed,
                                    Stroke(Shape::roundedRect(9), Color::white(isSel && !lifted ? 0.85 : 0), ring).frame(48, 52).tag("drop.tile.ring"),
                                    Stroke(Shape::roundedRect(9), Color::white(lifted ? 0.4 : 0), dashed).frame(48, 52).tag("drop.tile.lifted")};
           // No cross on a file being dragged out, since the drag itself may end in its removal.
           if (hover && !lifted) {
             View face = ZStack({Circle(Color::black(0.8)), Symbol("xmark", 6.5, Color::white()),
                                 Stroke(Shape::circle(), Color::white(0.25), StrokeStyle{0.5, LineCap::butt, StrokePlacement::inside})})
                             .frame(13, 13);
             // The stack aligns to the top trailing corner and the offset moves the cross 4 points
             // past it, clear of the picture.
             layers.push_back(Button([self, shelf, url] { self.animated(Animation::springy(0.3, 0.8), [shelf, url] { shelf->remove(url); }); },
                                     [face](const ButtonState&) { return face; })
                                  .offset(4, -4)
                                  .transition(Transition::opacity())
                                  .id("remove")
                                  .tag("drop.tile.remove"));
           }
           View box = ZStack(std::move(layers), Alignment::topTrailing());
           TextStyle name = style(8.5, Font::medium, Color::white(lifted ? 0.25 : isSel ? 1.0 : 0.65));
           name.alignment = TextAlignment::center;
           name.truncation = Truncation::middle;
           const std::string file = lastComponent(url);
           FileActions actions = self.in_.actions;
           // The menu's copy and share take this list, so they act on the tile's own file whatever
           // is selected, unlike the share box.
           const std::vector<std::string> one{url};
           ShareService* share = self.in_.share;
           std::vector<MenuItem> menu{
               {"Ouvrir", [actions, url] { if (actions.open) actions.open(url); }},
               {"Afficher dans le dossier", [actions, url] { if (actions.reveal) actions.reveal(url); }},
               {"Copier", [actions, one] { if (actions.copy) actions.copy(one); }},
               {ShareLabel::of(share).action(), [share, one] { if (share) share->share(one, [](bool) {}); }, share && share->available()},
               MenuItem{},  // a line before the removal
               {"Retirer du presse-papier", [shelf, url] { shelf->remove(url); }},
           };
           // The hover and thumbnail handlers may run after the tile is gone; a weak pointer lets
           // them find that out and do nothing.
           std::weak_ptr<TileState> weak = state;
           // Copied for the drag card, which shows the picture as it was at this build and ignores
           // a thumbnail that arrives later.
           const std::optional<Image> img = state->img;
           return VStack({box, Text(file, name).frame(52, std::nullopt).tag("drop.tile.name")}, 4)
               .scaleEffect(hover && !lifted ? 1.06 : 1)
               .contentShape(Shape::rect())
               .onHover([weak, host](bool inside) {
                 // A report that changes nothing is passed over, so it starts no animation.
                 if (auto st = weak.lock(); st && st->hover != inside)
                   host->withAnimation(Animation::springy(0.25, 0.7), [&] { st->hover = inside; });
               })
               .onTapGesture(2, [actions, url] { if (actions.open) actions.open(url); })
               .onTapGesture([host, shelf, url] { host->withAnimation(Animation::easeOut(0.15), [&] { shelf->toggleSelect(url); }); })
               .onFileDrag([host, shelf, url, img, file]() -> std::optional<FileDrag> {
                 // The mark set here makes the tile look lifted and switches the shelf's hint; the
                 // shelf's own poll takes it off again.
                 host->withAnimation(Animation::springy(0.3, 0.7), [&] { shelf->beginDrag(url); });
                 // Taken off the shelf only once a destination took it.
                 return FileDrag{{url}, DragCard{thumb(img), file}.body(), [host, shelf, url](bool delivered) {
                                   if (delivered) host->withAnimation(Animation::springy(0.38, 0.8), [&] { shelf->remove(url); });
                                 }};
               })
               .contextMenu(std::move(menu))
               .help(file)
               .onAppear([weak, host, shelf, url] {
                 // The completion may run twice, first with the icon and later with the thumbnail,
                 // each replacing the last picture. 96 points cover both the 40 by 44 tile and the
                 // 64 by 70 card.
                 shelf->thumbnail(url, Size{96, 96}, [weak, host](const Image& image) {
                   if (auto st = weak.lock()) {
                     st->img = image;
                     // The picture is a plain member that nothing observes, so a rebuild has to be
                     // asked for.
                     host->invalidate();
                   }
                 });
               });
         })
      .transition(Transition::scale(0.6).combined(Transition::opacity()))
      .id(url)
      .tag("drop.tile");
}

// Draws the shelf as an invitation when empty, else as a row of tiles, and takes dropped files
// either way. Files dropped together are added one at a time, so the last of them ends up in front
// and selected.
View VeyDropView::clipboardBox(const std::shared_ptr<DropPanel>& panel, const std::function<void()>& changed) const {
  FileShelf* shelf = &in_.shelf;
  // A drag over the box raises the fill from 0 to 0.08 and the edge from 0.2 to 0.45; neither
  // changes the layout.
  std::vector<View> layers{
      RoundedRectangle(16, Color::white(panel->dropActive ? 0.08 : 0)),
      Stroke(Shape::roundedRect(16), Color::white(panel->dropActive ? 0.45 : 0.2), kDashedEdge).tag("drop.shelf.edge")};
  if (shelf->items->empty()) {
    TextStyle invite = style(9, Font::regular, Color::white(0.3));
    invite.alignment = TextAlignment::center;
    invite.lineLimit = 0;
    layers.push_back(VStack({Symbol("tray.and.arrow.down", 24, Color::white(0.3)),
                             Text("Glisse des fichiers ici", style(11, Font::regular, Color::white(0.5))),
                             Text("Ils t'attendent jusqu'à ce que tu les re-glisses", invite).padding(EdgeInsets::horizontal(12))},
                            8));
  } else {
    TextStyle count = style(9, Font::bold, Color::white(0.5));
    count.tracking = 1.2;
    std::vector<View> tiles;
    for (const auto& url : *shelf->items) tiles.push_back(tile(url));
    const bool dragging = shelf->dragging->has_value();
    // Copied for the clear button, which animates through the context this copy carries.
    VeyDropView self = *this;
    // The resting hint is a few points wider than the 174 points inside the
    // box: it may shrink a little rather than lose its end.
    TextStyle rest = style(8.5, Font::regular, Color::white(0.28));
    rest.minimumScale = 0.9;
    // Different ids make the two hints separate views, so one can fade out while the other fades
    // in.
    View hint = dragging ? Text("Lâche-le où tu veux ↗", style(8.5, Font::semibold, Color::white(0.7))).id("hint.drag")
                         : Text("Glisse pour déposer · double-clic pour ouvrir", rest).id("hint.rest");
    layers.push_back(
        VStack({HStack({Text(countText(shelf->items->size()), count).tag("drop.count"), Spacer(0),
                        Button([self, shelf] { self.animated(Animation::springy(0.35, 0.85), [shelf] { shelf->clear(); }); },
                               [](const ButtonState&) { return Text("Vider", style(9, Font::semibold, Color::white(0.45))); })
                            .help("Vider le presse-papier")
                            .tag("drop.clear")},
                       6),
                ScrollView(HStack(std::move(tiles), 6, VAlign::top).padding(EdgeInsets{5, 3, 0, 3}), ScrollAxis::horizontal)
                    .tag("drop.tiles"),
                Spacer(0),
                ZStack({hint.transition(Transition::opacity())}, Alignment::leading())
                    .animation(Animation::easeOut(0.2), ChangeKey(dragging ? 1.0 : 0.0))
                    .tag("drop.hint")},
               4, HAlign::leading)
            .padding(EdgeInsets{10, 10, 8, 10}));
  }
  // One string stands for the whole list, so an addition, a removal and a move to the front all
  // change the key. The newline keeps neighbours apart, as GLib writes one inside a file URL as
  // %0A.
  std::string items;
  for (const auto& u : *shelf->items) items += u + '\n';
  std::weak_ptr<DropPanel> weak = panel;
  return ZStack(std::move(layers))
      .animation(Animation::springy(0.35, 0.82), ChangeKey(items))
      .frame(FlexFrame{.maxWidth = kUnbounded, .maxHeight = 140})
      .contentShape(Shape::roundedRect(16))
      .onFileDrop(
          [weak, changed](bool over) {
            // Acts only when the drag enters or leaves, not on repeated reports of the same state.
            if (auto p = weak.lock(); p && p->dropActive != over) {
              p->dropActive = over;
              // The whole tab is rebuilt, because the tab bar is given dropActive as well.
              if (changed) changed();
            }
          },
          [shelf](const std::vector<std::string>& urls) {
            // One addition per file, each on a later turn, as loads would finish.
            for (const auto& u : urls)
              MainQueue::main().post([shelf, u] { shelf->add({u}); });
          })
      .tag("drop.shelf");
}

// Shows one of three faces: the send with its code or the offer to make one, the progress of a
// receive, or the field for typing a code. The first wins whenever a send exists or a file is
// selected, so the field appears only with neither.
View VeyDropView::veydropBox(const std::shared_ptr<DropPanel>& panel, const std::function<void()>& changed) const {
  FileShelf* shelf = &in_.shelf;
  DropBridge* bridge = &in_.bridge;
  // A copy, so the whole box is drawn from one and the same phase.
  const auto phase = *bridge->phase;
  std::vector<View> face{header()};
  if (panel->sendMode(*shelf)) {
    // A file is selected but not yet sent; a click anywhere on the box makes the code and starts
    // the send.
    if (panel->code.empty()) {
      face.push_back(Symbol("paperplane.fill", 22, Color::white()));
      face.push_back(Text("Générer", style(11, Font::semibold, Color::white())));
    } else {
      TextStyle code{Font{24, Font::bold, false, false, true}, Color::white()};
      code.tracking = 4;
      face.push_back(Text(panel->code, code).tag("drop.code"));
      switch (phase.kind) {
        case DropBridge::Phase::Kind::transferring: face.push_back(progressBar(phase.fraction)); break;
        case DropBridge::Phase::Kind::done: face.push_back(Text(phase.text, style(11, Font::semibold, kGreen))); break;
        case DropBridge::Phase::Kind::failed: face.push_back(Text("Échec", style(11, Font::regular, kRed))); break;
        // With a code on show, whatever is not one of the three phases above reads as waiting for
        // the other side.
        default: face.push_back(Text("En attente", style(11, Font::regular, Color::white(0.6)))); break;
      }
    }
    if (auto url = panel->sendURL(*shelf)) {
      TextStyle name = style(9, Font::regular, Color::white(0.4));
      name.truncation = Truncation::middle;
      face.push_back(Text(lastComponent(*url), name).padding(EdgeInsets::horizontal(10)).tag("drop.sendName"));
    }
  } else if (phase.kind == DropBridge::Phase::Kind::transferring) {
    face.push_back(progressBar(phase.fraction));
    face.push_back(Text("Réception...", style(11, Font::regular, Color::white(0.6))));
  } else {
    // Stays empty when the tab was given no text fields; the frame below keeps its place.
    View field = EmptyView();
    if (in_.fields) {
      TextFieldStyle fieldStyle{"CODE", Font{18, Font::bold, false, false, true}, Color::white()};
      fieldStyle.alignment = TextAlignment::center;
      // The field belongs to in_.fields and the handler below keeps a reference to it, so it must
      // live as long as that handler can run.
      TextField& f = in_.fields->field(kCodeField, fieldStyle);
      // Brings the field back in step when entry changed elsewhere, as when closing the overlay
      // clears it. Equal text is left alone.
      if (f.text() != panel->entry) f.setText(panel->entry);
      std::weak_ptr<DropPanel> weak = panel;
      // Set anew at each build, so the handler always works with the current panel and callback.
      f.onChange = [weak, bridge, changed, &f](const std::string& typed) {
        auto p = weak.lock();
        if (!p) return;
        p->entryChanged(typed, *bridge);
        // Puts the cleaned text back in the field: typing "ab-1" leaves "AB1" there.
        if (f.text() != p->entry) f.setText(p->entry);
        if (changed) changed();
      };
      field = f.view();
    }
    face.push_back(field.frame(110, 32).background(RoundedRectangle(8, Color::white(0.1))).tag("drop.codeField"));
    face.push_back(Text(shelf->items->empty() ? "Entrer le code" : "Code, ou choisis un fichier",
                        style(9.5, Font::regular, Color::white(0.5))));
  }
  View label = ZStack({Stroke(Shape::roundedRect(16), Color::white(0.2), kDashedEdge),
                       VStack(std::move(face), panel->sendMode(*shelf) ? 8 : 12)})
                    .frame(130, 140)
                    .contentShape(Shape::rect());
  std::weak_ptr<DropPanel> weak = panel;
  // The button covers all three faces. While the code field shows, no file is selected, so
  // sendAction() returns without doing anything.
  return Button([weak, shelf, bridge, changed] {
           if (auto p = weak.lock()) {
             p->sendAction(*shelf, *bridge);
             if (changed) changed();
           }
         },
                [label](const ButtonState&) { return label; })
      .tag("drop.veydrop");
}

// Covers the place of the three boxes while the bridge holds a received file. Both buttons end in
// close(), and "Ouvrir" shows the file in its folder first.
View VeyDropView::receivedView(const std::shared_ptr<DropPanel>& panel, const std::function<void()>& changed) const {
  DropBridge* bridge = &in_.bridge;
  FileActions actions = in_.actions;
  const std::string name = bridge->lastReceivedURL->has_value() ? lastComponent(**bridge->lastReceivedURL) : "";
  std::weak_ptr<DropPanel> weak = panel;
  // The typed code is cleared along with the bridge, so the code just used is not waiting in the
  // field when the boxes return.
  auto close = [weak, bridge, changed] {
    bridge->reset();
    if (auto p = weak.lock()) p->entry.clear();
    if (changed) changed();
  };
  auto pill = [](const char* text, Color fg, Color bg) {
    return Text(text, style(13, Font::semibold, fg)).frame(100, 36).background(RoundedRectangle(18, bg));
  };
  // The island leaves about 172 points under the tab bar, and the overlay's
  // pieces with their full gaps take about 210: the gaps (20 above, 16
  // between, 8 above the buttons) give way first, down to what fits. The
  // buttons keep 8 clear of the island's bottom edge.
  auto gap = [](double least, double most) { return Spacer(least).frame(FlexFrame{std::nullopt, std::nullopt, std::nullopt, most}); };
  return VStack({gap(0, 20), ZStack({Circle(kGreen.opacity(0.2)).frame(64, 64), Symbol("checkmark", 28, kGreen)}), gap(4, 16),
                 Text("Fichier reçu avec succès", style(16, Font::bold, Color::white())), gap(4, 16),
                 Text(name, style(12, Font::regular, Color::white(0.6))).tag("drop.receivedName"), gap(4, 16), gap(0, 8),
                 HStack({Button(close, [pill](const ButtonState&) { return pill("Fermer", Color::white(), Color::white(0.1)); }).tag("drop.close"),
                         Button([bridge, actions, close] {
                           // Must come before close(), whose reset may take the URL away.
                           if (bridge->lastReceivedURL->has_value() && actions.reveal) actions.reveal(**bridge->lastReceivedURL);
                           close();
                         },
                                [pill](const ButtonState&) { return pill("Ouvrir", Color::black(), Color::white()); })
                             .tag("drop.open")},
                        16),
                 gap(8, 8)},
                0)
      .frame(FlexFrame{std::nullopt, std::nullopt, std::nullopt, 200, Alignment::top()})
      .tag("drop.received");
}

// Builds the tab inside a component, so the panel survives rebuilds, and ties the shelf, the panel
// and the bridge together through the change handlers at the end.
View VeyDropView::body() const {
  VeyDropView tab = *this;
  return Component([tab](BuildContext& ctx) {
           // The captured view is const inside this lambda; the copy can take the context, and the
           // boxes that copy it in turn carry the context along.
           VeyDropView self = tab;
           auto& panel = ctx.state<std::shared_ptr<DropPanel>>("panel", std::make_shared<DropPanel>());
           auto host = std::make_shared<BuildContext>(ctx);  // the host outlives the tab's tree
           std::function<void()> changed = [host] { host->invalidate(); };
           self.ctx_ = host;
           FileShelf* shelf = &self.in_.shelf;
           DropBridge* bridge = &self.in_.bridge;
           std::weak_ptr<DropPanel> weak = panel;
           // Runs after a change of the files or the selection. syncSend() only clears the panel's
           // side of a withdrawn send, so the bridge is reset here; the rebuild follows in either
           // case.
           auto sync = [weak, shelf, bridge, changed](double, double) {
             auto p = weak.lock();
             if (p && p->syncSend(*shelf, *bridge->phase)) bridge->reset();
             changed();
           };
           // The same key as the shelf box builds, here to notice changes instead of animating
           // them.
           std::string items;
           for (const auto& u : *shelf->items) items += u + '\n';
           // The overlay takes its height before the spacer below it.
           View content = bridge->lastReceivedURL->has_value()
                              ? self.receivedView(panel, changed).layoutPriority(1)
                              : HStack({self.airdropBox(), self.clipboardBox(panel, changed), self.veydropBox(panel, changed)}, 12)
                                    .padding(EdgeInsets{16, 16, 12, 16});
           std::vector<View> rows;
           // The bar learns of a drag over the shelf box, so it can react to it.
           if (self.in_.tabBar) rows.push_back(self.in_.tabBar(panel->dropActive));
           rows.push_back(content);
           // Takes up the height left over, which keeps the rows above at the top.
           rows.push_back(Spacer(0));
           TextFields* fields = self.in_.fields;
           return VStack(std::move(rows), 0)
               .frame(self.in_.size.width, self.in_.size.height, Alignment::top())
               .onAppear([shelf, fields, bridge] {
                 // The drop page starts the first time the tab is opened.
                 bridge->start();
                 // Files may have been deleted since the shelf was last looked at, and their tiles
                 // should not show.
                 shelf->prune();
                 // The field lives outside the tab and may still hold text from an earlier visit,
                 // while a new panel starts with an empty entry.
                 if (fields)
                   if (TextField* f = fields->find(kCodeField)) f->setText("");
               })
               .onChange(ChangeKey(items), [sync] { sync(0, 0); })
               .onChange(ChangeKey(shelf->selected->value_or("")), [sync] { sync(0, 0); })
               .onChange(ChangeKey(bridge->lastReceivedURL->value_or("")), [shelf, bridge] {
                 // The key also changes when the URL goes back to none, hence the test. Added
                 // alone, the file becomes the selected one, so the code box offers to send it
                 // once the overlay closes.
                 if (bridge->lastReceivedURL->has_value()) shelf->add({**bridge->lastReceivedURL});
               });
         })
      .tag("drop.panel");
}

}  // namespace brim
