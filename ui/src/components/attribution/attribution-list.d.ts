// Made when the interface is built (scripts/attribution/plugin.ts).
declare module "virtual:attribution-list" {
  const list: { text: string; usedBy: string[] }[];
  export default list;
}
