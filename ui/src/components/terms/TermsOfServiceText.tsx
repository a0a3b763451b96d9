// `TermsOfServiceText`: the terms of use of the early-access edition.
//
// PLACEHOLDER: the wording below is NOT the publisher's legal text. The real terms (11 numbered
// articles in Japanese, and the address of the publisher's common terms page) are supplied with
// the product and replace this file's ARTICLES and COMMON_TERMS_URL before release.
import { openUrl } from "../../bindings/framework";

export const COMMON_TERMS_URL = "https://zindo.net/terms";

type Article = { heading: string; paragraphs: string[] };

const ARTICLES: Article[] = Array.from({ length: 11 }, (_, index) => ({
  heading: `第${index + 1}条（仮の見出し）`,
  paragraphs:
    index === 0
      ? ["【仮の文面】この利用規約は配布元が提供する正式な文面に置き換えられます。", "COMMON_TERMS_LINK"]
      : ["【仮の文面】この条項の内容は配布元が提供する正式な文面に置き換えられます。"],
}));

function Paragraph({ text }: { text: string }) {
  if (text !== "COMMON_TERMS_LINK") return <>{text}</>;
  return (
    <>
      【仮の文面】共通の利用規約は{" "}
      <a
        href={COMMON_TERMS_URL}
        target="_blank"
        rel="noreferrer"
        className="text-primary underline"
        onClick={(event) => {
          event.preventDefault();
          void openUrl(COMMON_TERMS_URL).then((result) => {
            if (result.status === "error") console.error(result.error);
          });
        }}
      >
        {COMMON_TERMS_URL}
      </a>{" "}
      をご覧ください。
    </>
  );
}

export function TermsOfServiceText() {
  return (
    <div className="flex flex-col gap-4 text-sm" data-testid="terms-of-service-text" data-placeholder="true">
      <p className="rounded border border-dashed p-2 text-muted-foreground">
        PLACEHOLDER TERMS — not the publisher's text. 仮の利用規約です。
      </p>
      {ARTICLES.map((article) => (
        <section key={article.heading} className="flex flex-col gap-2">
          <h3 className="font-bold">{article.heading}</h3>
          {article.paragraphs.length === 1 ? (
            <p>
              <Paragraph text={article.paragraphs[0]!} />
            </p>
          ) : (
            <ol className="list-decimal pl-6">
              {article.paragraphs.map((text) => (
                <li key={text}>
                  <Paragraph text={text} />
                </li>
              ))}
            </ol>
          )}
        </section>
      ))}
    </div>
  );
}
